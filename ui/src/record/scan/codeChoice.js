// Which of the codes in one camera frame is the order number, by the rules
// of the camera scan: idle, every code in the picture counts; with hands-free
// scanning, never a product code (unless the order pattern accepts it) nor an
// order recorded before on this screen; during a recording (hands-free
// hand-over) only a code inside the aiming frame that matches the order
// pattern, is not the running order, and has been read in frames in a row.
import { patternRejects } from '../captureRules.js';
import { isProductCode, patternAccepts } from './productCodes.js';

// The aiming frame drawn on the 16:9 stage: inset 18% from top and bottom
// and 30% from left and right (record.css, .scan-frame).
export const AIMING_FRAME = Object.freeze({ left: 0.3, right: 0.7, top: 0.18, bottom: 0.82 });
const STAGE_ASPECT = 16 / 9;

// The aiming frame in pixels of a picture of this size, shown letterboxed in
// the 16:9 stage (so a 4:3 camera's picture fills the stage's height).
export function aimingRect(width, height) {
  let stageW = width;
  let stageH = height;
  if (width / height > STAGE_ASPECT) stageH = width / STAGE_ASPECT;
  else stageW = height * STAGE_ASPECT;
  const offsetX = (stageW - width) / 2;
  const offsetY = (stageH - height) / 2;
  return {
    left: stageW * AIMING_FRAME.left - offsetX,
    right: stageW * AIMING_FRAME.right - offsetX,
    top: stageH * AIMING_FRAME.top - offsetY,
    bottom: stageH * AIMING_FRAME.bottom - offsetY,
  };
}

export function codeCentre(code) {
  const n = code.corners.length;
  return code.corners.reduce(([x, y], [cx, cy]) => [x + cx / n, y + cy / n], [0, 0]);
}

const inside = (rect, [x, y]) => x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;

function distanceToAim(rect, code) {
  const [x, y] = codeCentre(code);
  return Math.hypot(x - (rect.left + rect.right) / 2, y - (rect.top + rect.bottom) / 2);
}

function nearest(rect, codes) {
  let best = null;
  let bestDistance = Infinity;
  for (const code of codes) {
    const d = distanceToAim(rect, code);
    if (d < bestDistance) {
      best = code;
      bestDistance = d;
    }
  }
  return best;
}

// The code an idle scan delivers from one frame ({ width, height, codes }),
// or null: the ones that match `pattern` first (when it is set), and among
// equals the one nearest the centre of the aiming frame. A frame whose codes
// all fail the pattern gives its nearest one, for the one warning the start
// shows.
export function idleChoice(frame, pattern) {
  const codes = frame.codes.filter((c) => c.text);
  if (codes.length === 0) return null;
  const rect = aimingRect(frame.width, frame.height);
  const matching = codes.filter((c) => !patternRejects(pattern, c.text));
  return nearest(rect, matching.length ? matching : codes).text;
}

// A product code that the order pattern does not claim for an order.
const onlyProduct = (code, pattern) => isProductCode(code) && !patternAccepts(pattern, code.text);

// Hands-free, idle: { order, product, recorded } of one frame. `order` is the
// code to start a recording with (as idleChoice picks it among the codes that
// are neither products nor in `recorded`, the orders recorded before on this
// screen), or null; when it is null, `product` and `recorded` name what was
// seen instead (the nearest of each, or null), for the stage to show.
export function handsFreeIdleChoice(frame, pattern, recorded = []) {
  const codes = frame.codes.filter((c) => c.text);
  const products = codes.filter((c) => onlyProduct(c, pattern));
  const others = codes.filter((c) => !onlyProduct(c, pattern));
  const fresh = others.filter((c) => !recorded.includes(c.text));
  const order = idleChoice({ ...frame, codes: fresh }, pattern);
  if (order !== null) return { order, product: null, recorded: null };
  const rect = aimingRect(frame.width, frame.height);
  return { order: null, product: nearest(rect, products)?.text ?? null, recorded: nearest(rect, others)?.text ?? null };
}

// Hands-free, during a recording: the product code inside the aiming frame
// (the nearest to its centre), or null, for the stage to show.
export function productInAim(frame, pattern) {
  const rect = aimingRect(frame.width, frame.height);
  return nearest(rect, frame.codes.filter((c) => c.text && onlyProduct(c, pattern) && inside(rect, codeCentre(c))))?.text ?? null;
}

// The code that may hand a running recording over to the next order: inside
// the aiming frame, matching `pattern` when it is set, not a product code
// (unless the pattern accepts it), and neither the running order nor one of
// `passed` (orders recorded before on this screen, whose labels may still lie
// in view). Null when there is none.
export function handOverCandidate(frame, pattern, runningOrder, passed = []) {
  const rect = aimingRect(frame.width, frame.height);
  const codes = frame.codes.filter((c) => c.text && c.text !== runningOrder && !passed.includes(c.text)
    && inside(rect, codeCentre(c)) && !(pattern && patternRejects(pattern, c.text)) && !onlyProduct(c, pattern));
  return nearest(rect, codes)?.text ?? null;
}

// Passes a code once it has been the candidate in `frames` reads in a row;
// a read without it starts the count again.
export function createSteadyCode(frames = 2) {
  let text = null;
  let count = 0;
  return function steady(candidate) {
    if (candidate === null || candidate !== text) {
      text = candidate;
      count = candidate === null ? 0 : 1;
    } else {
      count += 1;
    }
    return candidate !== null && count === frames ? candidate : null;
  };
}
