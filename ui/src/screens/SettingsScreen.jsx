// Settings tab: edits a working copy of the settings and saves it in one step,
// lists the cameras, picks the save folder, runs the retention cleanup on
// demand and clears the history behind a typed confirmation.
// Properties: `settings` (the values the user last saved, even when the core
// has not answered that save yet), `onSave` (saves values through the root,
// resolving once the root holds them), `onDataChanged` (after a cleanup or
// clearing).
import { Children, cloneElement, useId, useLayoutEffect, useRef, useState } from 'react';
import { cleanupOld, clearHistory, clearHistoryAndFiles } from '../api.js';
import { forgetMediaPermissions, pickFolder } from '../shell.js';
import { showToast } from '../toast.js';
import { errorText } from '../errorText.js';
import { useMounted } from '../useMounted.js';
import UpdateCard from '../update/UpdateCard.jsx';
import StationCard from '../settings/StationCard.jsx';
import TimestampFields from '../settings/TimestampFields.jsx';
import SoundFields from '../settings/SoundFields.jsx';
import DangerConfirmModal from '../settings/DangerConfirmModal.jsx';
import { clearedMessage } from '../settings/clearActions.js';
import {
  VIDEO_BITRATES, VIDEO_WIDTHS, customBitrateShown, isDirty, numberFromText,
} from '../settings/settingsForm.js';
import { useVideoDevices } from '../settings/useVideoDevices.js';
import { withCameraIdentity } from '../settings/cameraChoice.js';
import '../settings/settings.css';

const DEFAULT_CAMERA = { value: '', label: '(กล้องเริ่มต้น)' };
export const CLEANUP_OLDEST_WHEN_LOW_LABEL = 'ลบคลิปเก่าที่สุดก่อนเมื่อพื้นที่ใกล้เต็ม';

// A labelled field: the label above its control, which may have buttons
// beside it. The label names the first child.
function Field({ label, children }) {
  const id = useId();
  const [first, ...rest] = Children.toArray(children);
  const control = cloneElement(first, { id });
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {rest.length ? <div className="field-row">{control}{rest}</div> : control}
    </div>
  );
}

// A drop-down list whose value may be none of its entries; then no entry is
// shown as selected (a browser would otherwise show the first one).
function ChoiceList({ id, value, options, onChange }) {
  const ref = useRef(null);
  const known = options.some((o) => String(o.value) === String(value));
  useLayoutEffect(() => {
    if (!known && ref.current) ref.current.selectedIndex = -1;
  });
  return (
    <select id={id} ref={ref} value={String(value)} onChange={(e) => onChange(e.target.value)}>
      {options.map((o, i) => <option key={i} value={String(o.value)}>{o.label}</option>)}
    </select>
  );
}

export default function SettingsScreen({ settings, onSave, onDataChanged }) {
  const [working, setWorking] = useState(() => ({ ...settings }));
  const [pendingClear, setPendingClear] = useState(null); // 'history' | 'all' while the dialog is open
  const [clearing, setClearing] = useState(false);
  const cameras = useVideoDevices();
  const dirty = isDirty(working, settings);

  // Local state is not touched once the screen is gone. Answers that changed
  // lasting data (a save, a cleanup, a clearing) still reach the root and the
  // toast list, so the rest of the page matches what the core now holds.
  const mounted = useMounted();

  const setField = (key, value) => setWorking((w) => ({ ...w, [key]: value }));
  const numberInput = (key) => (e) => setField(key, numberFromText(e.target.value));
  const textInput = (key) => (e) => setField(key, e.target.value);

  const chooseFolder = () => {
    pickFolder().then(
      (path) => { if (path && mounted()) setField('saveDir', path); },
      () => {}, // a failed picker changes nothing
    );
  };

  const cleanupNow = () => {
    cleanupOld(working.retentionDays).then(
      (removed) => {
        showToast(`ลบวีดีโอเก่าไปแล้ว ${removed} ไฟล์`, 'ok');
        onDataChanged();
      },
      () => {}, // no message; the data version stays
    );
  };

  const forgetCameraPermission = () => {
    forgetMediaPermissions().then(
      () => showToast('ล้างสิทธิ์กล้องแล้ว — โปรแกรมจะถามอีกครั้งเมื่อเปิดกล้อง', 'ok'),
      (err) => showToast(`ล้างสิทธิ์กล้องไม่สำเร็จ: ${errorText(err)}`, 'error'),
    );
  };

  // The chosen cameras' identities go into the same save as their ids.
  const save = () => {
    const edited = working;
    const sent = withCameraIdentity(edited, settings,
      cameras.map((c) => ({ deviceId: c.deviceId, label: c.deviceLabel ?? '' })));
    onSave(sent).then(
      () => {
        if (mounted()) setWorking((w) => (w === edited ? sent : w));
        showToast('บันทึกการตั้งค่าแล้ว', 'ok');
      },
      () => {}, // no message; the edits stay and the screen stays dirty
    );
  };

  const confirmClear = () => {
    const action = pendingClear;
    setClearing(true);
    (action === 'history' ? clearHistory() : clearHistoryAndFiles())
      .then(
        (answer) => {
          showToast(clearedMessage(action, answer), 'ok');
          if (mounted()) setPendingClear(null);
          onDataChanged();
        },
        // The dialog stays open for another try or a cancel.
        (err) => showToast(`ล้างข้อมูลไม่สำเร็จ: ${errorText(err)}`, 'error'),
      )
      .finally(() => { if (mounted()) setClearing(false); });
  };

  const cameraOptions = [DEFAULT_CAMERA, ...cameras.map((c) => ({ value: c.deviceId, label: c.label }))];

  return (
    <section className="settings">
      <div className="card settings-card">
        <h3>📁 ที่จัดเก็บ</h3>
        <Field label="โฟลเดอร์เก็บวีดีโอ">
          <input
            type="text"
            readOnly
            className={working.saveDir ? 'settings-folder' : 'settings-folder is-empty'}
            value={working.saveDir || '(ยังไม่ได้เลือก)'}
          />
          <button type="button" className="btn-ghost" onClick={chooseFolder}>เลือก…</button>
        </Field>
        <Field label="เก็บวีดีโอกี่วันก่อนลบอัตโนมัติ (0 = ไม่ลบ)">
          <input type="number" min="0" className="settings-number" value={working.retentionDays}
            onChange={numberInput('retentionDays')} />
          <button type="button" className="btn-ghost" onClick={cleanupNow}>🧹 ลบตอนนี้</button>
        </Field>
        <label className="settings-check">
          <span>{CLEANUP_OLDEST_WHEN_LOW_LABEL}</span>
          <input type="checkbox" checked={working.cleanupOldestWhenLow}
            onChange={(e) => setField('cleanupOldestWhenLow', e.target.checked)} />
        </label>
      </div>

      <div className="card settings-card">
        <h3>🎥 กล้อง &amp; คุณภาพ</h3>
        <div className="settings-grid">
          <Field label="กล้องที่ใช้บันทึก">
            <ChoiceList value={working.cameraDeviceId} options={cameraOptions}
              onChange={(v) => setField('cameraDeviceId', v)} />
          </Field>
          <Field label="กล้องที่ใช้สแกน QR/บาร์โค้ด">
            <ChoiceList value={working.scanCameraDeviceId} options={cameraOptions}
              onChange={(v) => setField('scanCameraDeviceId', v)} />
          </Field>
          <Field label="ความละเอียด">
            <ChoiceList value={working.videoWidth} options={VIDEO_WIDTHS}
              onChange={(v) => setField('videoWidth', Number(v))} />
          </Field>
          <label className="settings-check">
            <span>บันทึกเสียงด้วย</span>
            <input type="checkbox" checked={working.recordAudio}
              onChange={(e) => setField('recordAudio', e.target.checked)} />
          </label>
          <Field label="Video bitrate">
            <ChoiceList value={working.videoBitrateKbps} options={VIDEO_BITRATES}
              onChange={(v) => setField('videoBitrateKbps', Number(v))} />
          </Field>
          <Field label="Custom bitrate kbps (500-16000)">
            <input type="number" min="500" max="16000" step="500" className="settings-number"
              value={customBitrateShown(working.videoBitrateKbps)} onChange={numberInput('videoBitrateKbps')} />
          </Field>
        </div>
        <div className="settings-permission-row">
          <div className="settings-permission-text">
            <b>สิทธิ์ใช้กล้องและไมโครโฟน</b>
            <div className="muted">เมื่ออนุญาตแล้ว โปรแกรมจะจำไว้และไม่ถามซ้ำทุกครั้งที่เปิด</div>
          </div>
          <button type="button" className="btn-ghost" onClick={forgetCameraPermission}>ล้างสิทธิ์ที่จำไว้</button>
        </div>
      </div>

      <div className="card settings-card">
        <h3>⚙️ การทำงาน</h3>
        <div className="settings-grid">
          <Field label="หยุดอัตโนมัติเมื่อครบ (วินาที, 0 = ปิด)">
            <input type="number" min="0" className="settings-number" value={working.autoStopSec}
              onChange={numberInput('autoStopSec')} />
          </Field>
          <Field label="รูปแบบเลขออเดอร์ (regex, ว่าง = ไม่ตรวจ)">
            <input type="text" className="mono" placeholder={'เช่น ^SO-\\d+$'} value={working.orderPattern}
              onChange={textInput('orderPattern')} />
          </Field>
          <label className="settings-check">
            <span>สแกนออเดอร์ถัดไปด้วยกล้องระหว่างบันทึก</span>
            <input type="checkbox" checked={working.handsFreeScan}
              onChange={(e) => setField('handsFreeScan', e.target.checked)} />
          </label>
        </div>
      </div>

      <div className="card settings-card">
        <h3>Stamp บนวิดีโอ</h3>
        <div className="settings-grid">
          <Field label="ชื่อร้าน / แบรนด์">
            <input type="text" placeholder="เช่น ร้านสมใจ" value={working.stampStoreName}
              onChange={textInput('stampStoreName')} />
          </Field>
          <Field label="ข้อความเสริม">
            <input type="text" placeholder="เช่น Packing proof" value={working.stampNote}
              onChange={textInput('stampNote')} />
          </Field>
        </div>
      </div>

      <SoundFields working={working} setField={setField} />

      <TimestampFields working={working} setField={setField} />

      <div className="settings-save-row">
        <button type="button" className="btn-primary" disabled={!dirty} onClick={save}>💾 บันทึกการตั้งค่า</button>
        {dirty && <span className="dirty-hint">มีการเปลี่ยนแปลงที่ยังไม่บันทึก</span>}
      </div>

      <StationCard />

      <UpdateCard />

      <div className="card danger-zone">
        <h3>🗑️ ล้างข้อมูล</h3>
        <div className="danger-row">
          <div className="danger-text">
            <b>ล้างประวัติ</b>
            <div className="muted">ลบรายการในประวัติทั้งหมด — ไฟล์วีดีโอยังอยู่ในโฟลเดอร์</div>
          </div>
          <button type="button" className="btn-warn" onClick={() => setPendingClear('history')}>ล้างประวัติ</button>
        </div>
        <div className="danger-row">
          <div className="danger-text">
            <b>ล้างประวัติ + ลบไฟล์วีดีโอ</b>
            <div className="muted">ลบทั้งประวัติและไฟล์วีดีโอทุกคลิปถาวร (ย้อนกลับไม่ได้)</div>
          </div>
          <button type="button" className="btn-danger" onClick={() => setPendingClear('all')}>ลบทั้งหมด</button>
        </div>
      </div>

      {pendingClear && (
        <DangerConfirmModal
          key={pendingClear}
          action={pendingClear}
          clearing={clearing}
          onConfirm={confirmClear}
          onCancel={() => setPendingClear(null)}
        />
      )}
    </section>
  );
}
