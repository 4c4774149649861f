import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import GuideScreen from '../src/screens/GuideScreen.jsx';

const text = (el) => el.textContent.replace(/\s+/g, ' ').trim();
const bolds = (el) => [...el.querySelectorAll('b')].map((b) => b.textContent);

describe('GuideScreen', () => {
  it('is a head card followed by five section cards', () => {
    render(<GuideScreen />);
    const cards = [...document.querySelectorAll('.guide > *')];
    expect(cards.map((c) => c.className)).toEqual([
      'guide-head card', 'card guide-section', 'card guide-section',
      'card guide-section', 'card guide-section', 'card guide-section',
    ]);
    expect(cards.map((c) => c.querySelector('h1, h3').textContent)).toEqual([
      '📖 คู่มือการใช้งาน',
      '1. เริ่มต้นครั้งแรก',
      '2. บันทึกวีดีโอการแพ็ก',
      '3. ค้นหา & ดูประวัติ',
      '4. ผู้แพ็ก & ตั้งค่าอื่นๆ',
      '❓ ปัญหาที่พบบ่อย',
    ]);
    expect(text(cards[0].querySelector('p'))).toBe('สแกนรหัสบนกล่อง → กล้องบันทึกอัตโนมัติ → เก็บไฟล์ตามเลขคำสั่งซื้อ พร้อมค้นประวัติย้อนหลัง');
  });

  it('first-start steps and note', () => {
    render(<GuideScreen />);
    const section = document.querySelectorAll('.guide-section')[0];
    const steps = [...section.querySelectorAll('.guide-steps > li')];
    expect(steps.map(text)).toEqual([
      'ไปแท็บ ⚙️ ตั้งค่า → หัวข้อ 📁 ที่จัดเก็บ → กด เลือก… เลือกโฟลเดอร์เก็บวีดีโอ',
      'หัวข้อ 🎥 กล้อง & คุณภาพ → เลือกกล้องที่จะใช้บันทึก และความละเอียด (แนะนำ 720p)',
      'กด 💾 บันทึกการตั้งค่า',
    ]);
    expect(section.querySelector('.guide-steps').tagName).toBe('OL');
    expect(steps.map(bolds)).toEqual([['⚙️ ตั้งค่า', '📁 ที่จัดเก็บ', 'เลือก…'], ['🎥 กล้อง & คุณภาพ'], ['💾 บันทึกการตั้งค่า']]);
    expect(text(section.querySelector('.guide-note'))).toBe('ครั้งแรกระบบจะขอสิทธิ์ใช้กล้อง — กด อนุญาต (Allow)');
  });

  it('recording section: three capture modes, the stamp and the three ways to stop', () => {
    render(<GuideScreen />);
    const section = document.querySelectorAll('.guide-section')[1];
    const paragraphs = [...section.querySelectorAll(':scope > p')];
    expect(text(paragraphs[0])).toBe('ไปแท็บ ⏺ บันทึก แล้วเลือกวิธีสแกน 1 ใน 3 แบบ:');
    expect([...section.querySelectorAll('.guide-grid3 > .guide-mini-card')].map((c) => [c.querySelector('b').textContent, text(c.querySelector('p'))]))
      .toEqual([
        ['🔫 เครื่องยิงบาร์โค้ด', 'เสียบเครื่องยิงแล้วยิงบาร์โค้ดบนกล่องได้เลย ระบบเริ่มบันทึกทันที'],
        ['📷 กล้อง', 'ยกกล่องให้กล้องเห็น QR/บาร์โค้ดในกรอบเล็ง ระบบอ่านแล้วเริ่มบันทึกเอง'],
        ['⌨️ คีย์บอร์ด', 'พิมพ์เลขคำสั่งซื้อแล้วกด Enter'],
      ]);
    expect(paragraphs[1].textContent).toBe('ระหว่างบันทึก วีดีโอจะมี แสตมป์ฝังถาวร (● REC, เลขออเดอร์, วันเวลาจริง — ลบไม่ได้ ใช้เป็นหลักฐาน) หยุดได้ 3 วิธี: กดปุ่ม ⏹ หยุด & บันทึก, สแกนออเดอร์ถัดไป (ปิดคลิปเดิม+เริ่มใหม่ให้อัตโนมัติ), หรือครบเวลา auto-stop ที่ตั้งไว้');
    expect(bolds(paragraphs[1])).toEqual(['แสตมป์ฝังถาวร', '⏹ หยุด & บันทึก']);
    expect(paragraphs[2].className).toBe('guide-note');
    expect(paragraphs[2].textContent).toBe('บันทึกเสร็จจะได้ไฟล์ .mp4 ชื่อตามเลขออเดอร์ + เขียนลงประวัติอัตโนมัติ — ถ้าเลขซ้ำ ระบบเตือนและบันทึกไฟล์ใหม่ต่อท้าย');
  });

  it('history and other-settings sections', () => {
    render(<GuideScreen />);
    const [, , history, others] = document.querySelectorAll('.guide-section');
    const historyText = history.querySelector('p');
    expect(historyText.textContent).toBe('ไปแท็บ 🗂 ประวัติ — ค้นเลขคำสั่งซื้อ (บางส่วนก็ได้) หรือกรองช่วงวันที่ แต่ละแถวแสดงเลขออเดอร์ วันเวลา ความยาว ขนาดไฟล์ วิธีสแกน และผู้แพ็ก กด ▶ ดู เพื่อเล่นวีดีโอ หรือ 📂 เพื่อเปิดโฟลเดอร์ที่เก็บไฟล์');
    expect(bolds(historyText)).toEqual(['🗂 ประวัติ', '▶ ดู', '📂']);
    expect(others.querySelector('p').textContent).toBe('ปุ่มชื่อผู้แพ็กที่มุมล่างซ้าย ใช้เปลี่ยนคนได้ตลอด ระบบจดจำติดกับทุกคลิปที่บันทึก ในหน้าตั้งค่ายังปรับได้อีก: หยุดอัตโนมัติเมื่อครบเวลา, ตรวจรูปแบบเลขออเดอร์ด้วย regex, เก็บกี่วันก่อนลบไฟล์เก่าอัตโนมัติ, และล้างประวัติ/ลบไฟล์ (มีขั้นตอนยืนยันกันกดพลาด)');
  });

  it('common problems, each a bold problem and its answer', () => {
    render(<GuideScreen />);
    const rows = [...document.querySelectorAll('.guide-faq > .guide-faq-row')];
    expect(rows.map((r) => [r.querySelector('b').textContent, r.querySelector('span').textContent])).toEqual([
      ['กล้องไม่ขึ้น', 'ตรวจสิทธิ์กล้องของระบบ + เลือกกล้องถูกตัวในหน้าตั้งค่า'],
      ['ไฟล์เป็น .webm ไม่ใช่ .mp4', 'ติดตั้ง FFmpeg แล้วเปิดแอปใหม่'],
      ['เครื่องยิงยิงแล้วไม่เริ่มบันทึก', 'ตรวจว่าเครื่องยิงส่ง Enter ท้ายรหัส และอยู่แท็บบันทึก'],
      ['สแกนกล้องไม่อ่าน', 'จัดแสงให้พอ ให้บาร์โค้ดอยู่ในกรอบเล็ง หรือเพิ่มความละเอียด'],
      ['ดิสก์ใกล้เต็ม', 'ตั้ง "เก็บกี่วันก่อนลบ" ให้สั้นลง หรือกด 🧹 ลบตอนนี้ในหน้าตั้งค่า'],
    ]);
  });
});
