// What a clip's row keeps of its recording camera, as the History shows it:
// a clip cut short because the camera went away, and the seconds whose
// picture was black or stood still.
export const CUT_SHORT_TEXT = '✂ ตัดสั้น: กล้องหลุดระหว่างบันทึก';
// In the row beside the length: short, so the table keeps its width; the
// whole text is the tag's tooltip and stands under the clip's check.
const CUT_SHORT_TAG = '✂ ตัดสั้น';
export const badPictureText = (sec) => `ภาพมืด/ค้าง ${sec} วินาที`;

// The marks of a row, in the order they are shown ({ kind, text, tag }); none
// for a row of an older version, which has neither key.
export function clipMarks(row) {
  const marks = [];
  if (row.cut_short === true) marks.push({ kind: 'cut-short', text: CUT_SHORT_TEXT, tag: CUT_SHORT_TAG });
  if (row.bad_picture_sec > 0) {
    const text = badPictureText(row.bad_picture_sec);
    marks.push({ kind: 'bad-picture', text, tag: text });
  }
  return marks;
}
