// The Record screen's work, apart from its view: the checks before a start,
// the stop and save, the hand-over to the next order, the automatic stop and
// the save of a recording the screen leaves behind. One session per visit of
// the screen; the view reads its state with useSyncExternalStore.
//
// A stop waits only for the recorder's last piece: the clip is then filed in
// the background (clipSaver.js) while the next order records, so a hand-over
// never leaves the start of a packing unrecorded.
import { diskSpaceForRecording, orderExists } from '../api.js';
import {
  SPACE_CHECK_INTERVAL_MS, SPACE_STOPPED_TEXT, clipsRemovedText, spaceGotWorse, spaceRefusedText,
} from '../diskSpace.js';
import { errorText } from '../errorText.js';
import { showToast } from '../toast.js';
import { playCue } from '../sound/cues.js';
import { codeAction, duplicateWarning, patternRejects, patternWarning } from './captureRules.js';
import {
  discardWaiting, getSaverState, retryWaiting, saveClip, savedSummary, SAVE_FAILED_PREFIX,
} from './clipSaver.js';
import {
  awaitCameraBack, cameraOpenFailureText, cutShortOrder, rememberCutShort,
} from './cameraLoss.js';
import { createCameraGuard } from './cameraGuard.js';
import { createJournalUpload } from './journalUpload.js';
import { startRecording } from './recorder.js';

export const UNSAVED_CLIP_WAITING = 'มีคลิปที่ยังไม่ได้บันทึก — กด “ลองบันทึกอีกครั้ง” หรือทิ้งคลิปก่อน';

const unsavedClips = () => getSaverState().waiting.length > 0;
const refuseWhileClipWaits = () => {
  showToast(UNSAVED_CLIP_WAITING, 'warn');
  playCue('refused');
};

// State: `mode` (the selected capture mode, stored as the scan method),
// `phase` ('idle' | 'recording' | 'saving'), `picture` (the stage element
// that shows a running recording: 'canvas' or 'preview'), `currentOrder`,
// `elapsed` (whole seconds of the running recording), `lastSummary`,
// `space` (the last disk-space report, or null before the first) and
// `handingOver` (true from a next order's code until its start has run, so
// the camera scan does not open its camera in between), `cameraLost` (the
// order whose clip the recording camera cut short by going away, until a
// recording starts again; '' otherwise), `cameraBack` (that camera opens
// again) and `pictureFault` (the running recording's picture: 'dark',
// 'frozen' or null).
export function createRecordSession() {
  let state = {
    mode: 'scanner', phase: 'idle', picture: 'canvas', currentOrder: '', elapsed: 0, lastSummary: '', space: null,
    handingOver: false, cameraLost: cutShortOrder(), cameraBack: false, pictureFault: null,
  };
  const listeners = new Set();
  // What the screen hands over: { settings, operator, onSaved, tapFrame } as
  // they are now (tapFrame: where the recording's camera frames go to be
  // read for the next order, when they are), and the stage's canvas and
  // live-picture elements.
  let context = { settings: null, operator: '', onSaved: undefined, tapFrame: null };
  let stage = { canvas: null, preview: null };
  let shown = false; // the screen is on display
  let starting = false; // a start is between its checks and the open camera
  let startingOrder = ''; // the order that start is for
  // A wedge or typed code that came while a stop or a start was under way:
  // taken as soon as it is over, so no scanned label is lost in between.
  let queuedCode = null;
  let handle = null; // the running recording
  let autoStopSec = 0;
  let ticker = null;
  let spaceTimer = null;
  let endWaitForCamera = null;
  const camera = createCameraGuard({
    onLost: () => cameraLost(),
    onPicture: (fault) => {
      if (fault && !state.pictureFault) playCue('error');
      set({ pictureFault: fault });
    },
  });

  const set = (patch) => {
    state = { ...state, ...patch };
    for (const listener of listeners) listener();
  };

  const stopTicker = () => {
    clearInterval(ticker);
    ticker = null;
  };

  // One tick a second while recording; the limit stops and saves.
  const startTicker = () => {
    ticker = setInterval(() => {
      set({ elapsed: state.elapsed + 1 });
      if (autoStopSec > 0 && state.elapsed >= autoStopSec) stopAndSave();
    }, 1000);
  };

  // Asks the core how much room the disks have left (it may delete the
  // oldest clips first when the settings allow). Answers the report, or null
  // when it could not be read: a failed check never stops a packer.
  async function checkSpace() {
    let report;
    try {
      report = await diskSpaceForRecording();
    } catch {
      return null;
    }
    if (!report || typeof report !== 'object') return null;
    if (!shown) return report;
    if (report.clips_removed > 0) showToast(clipsRemovedText(report.clips_removed), 'info');
    if (spaceGotWorse(state.space, report)) playCue('error');
    set({ space: report });
    return report;
  }

  // Once a minute: the warning stays current, and a recording that would
  // outgrow the disk is stopped and filed while there is still room.
  async function spaceTick() {
    const report = await checkSpace();
    if (report?.level === 'floor' && handle && state.phase === 'recording') {
      showToast(SPACE_STOPPED_TEXT, 'error');
      playCue('error');
      stopAndSave();
    }
  }

  // Tells when the lost camera opens again.
  function waitForCamera(options) {
    endWaitForCamera?.();
    endWaitForCamera = awaitCameraBack(
      () => (context.settings?.cameraDeviceId ? { deviceId: { exact: context.settings.cameraDeviceId } } : true),
      () => set({ cameraBack: true }),
      options,
    );
  }

  // The recording camera went away: the clip is filed with what it holds,
  // and the screen says so until a recording starts again.
  function cameraLost() {
    if (!handle || state.phase !== 'recording') return;
    playCue('error');
    rememberCutShort(state.currentOrder);
    set({ cameraLost: state.currentOrder, cameraBack: false });
    stopAndSave();
    waitForCamera();
  }

  // Ends the running recording and hands its clip to the saver, which files
  // it in the background. Resolves once the recorder has delivered its last
  // piece and let the camera go, not when the clip is filed.
  async function stopAndSave() {
    if (!handle || state.phase !== 'recording') return;
    const running = handle;
    stopTicker();
    set({ phase: 'saving' });
    const { operator, onSaved } = context;
    const clip = { orderNo: state.currentOrder, scanMethod: state.mode, operator, ...camera.end() };
    try {
      const stopped = await running.stop();
      saveClip({ ...clip, ...stopped }, onSaved).then(
        (record) => set({ lastSummary: savedSummary(record) }),
        () => {}, // saveClip has reported the failure and keeps the clip for a retry
      );
    } catch (err) {
      showToast(SAVE_FAILED_PREFIX + errorText(err), 'error');
      playCue('error');
    } finally {
      handle = null;
      set({ phase: 'idle', currentOrder: '' });
      takeQueuedCode();
    }
  }

  async function startCapture(orderNo) {
    if (state.phase !== 'idle' || starting) return;
    if (unsavedClips()) {
      refuseWhileClipWaits();
      return;
    }
    const { settings: s, operator } = context;
    const scanMethod = state.mode;
    starting = true;
    startingOrder = orderNo;
    try {
      if (patternRejects(s.orderPattern, orderNo)) {
        showToast(patternWarning(orderNo), 'warn');
        playCue('refused');
        return;
      }
      let exists;
      try {
        exists = await orderExists(orderNo);
      } catch {
        return; // the start is abandoned without a message
      }
      if (!shown) return;
      const space = await checkSpace();
      if (!shown) return;
      if (space?.level === 'floor') {
        showToast(spaceRefusedText(space), 'error');
        playCue('error');
        return;
      }
      if (exists) {
        showToast(duplicateWarning(orderNo), 'warn');
        playCue('duplicate');
      }
      let opened;
      camera.begin();
      try {
        opened = await startRecording({
          deviceId: s.cameraDeviceId,
          withAudio: s.recordAudio,
          width: s.videoWidth,
          bitrateKbps: s.videoBitrateKbps,
          canvas: stage.canvas,
          preview: stage.preview,
          orderNo,
          storeName: s.stampStoreName,
          stampNote: s.stampNote,
          onCameraFrame: (frame) => {
            camera.see(frame);
            context.tapFrame?.(frame);
          },
          // Each piece goes to the core's journal as it is recorded.
          openSink: (type) => createJournalUpload({
            orderNo, scanMethod, operator, mimeType: type.mimeType, ext: type.ext,
          }),
        });
      } catch (err) {
        camera.end();
        if (shown) {
          showToast(cameraOpenFailureText(err, errorText(err)), 'error');
          playCue('error');
        }
        return;
      }
      if (!shown) {
        camera.end();
        opened.abort(); // the screen went away while the camera was opening
        return;
      }
      handle = opened;
      camera.watch(opened);
      endWaitForCamera?.();
      endWaitForCamera = null;
      rememberCutShort('');
      autoStopSec = s.autoStopSec;
      set({
        phase: 'recording',
        currentOrder: orderNo,
        elapsed: 0,
        picture: opened.picture === 'preview' ? 'preview' : 'canvas',
        cameraLost: '',
        cameraBack: false,
      });
      startTicker();
      playCue('started');
    } finally {
      starting = false;
      startingOrder = '';
      takeQueuedCode();
    }
  }

  function takeQueuedCode() {
    if (queuedCode === null || starting || state.phase === 'saving' || state.handingOver || !shown) return;
    const code = queuedCode;
    queuedCode = null;
    handleCode(code);
  }

  // The next order at once: the running clip stops and goes to the background
  // filing, and this order's recording starts as soon as the camera is free.
  async function handOver(code) {
    set({ handingOver: true });
    try {
      await stopAndSave();
      if (shown) await startCapture(code);
    } finally {
      set({ handingOver: false });
      takeQueuedCode();
    }
  }

  // An order number from the wedge, the camera scan or the manual form.
  function handleCode(code) {
    const action = codeAction(
      { phase: state.phase, starting, currentOrder: state.currentOrder, unsaved: unsavedClips() }, code);
    if (action === 'start') startCapture(code);
    else if (action === 'blocked') refuseWhileClipWaits();
    else if (action === 'handover') handOver(code);
    else if ((starting || state.phase === 'saving') && state.mode !== 'camera'
      && code !== startingOrder && code !== state.currentOrder) {
      // (The camera scan repeats what it sees; it needs no queue.)
      queuedCode = code;
    }
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getState: () => state,
    configure(next) {
      context = next;
    },
    // The screen is on display with these stage elements.
    show(elements) {
      stage = elements;
      shown = true;
      if (state.cameraLost) waitForCamera({ now: true }); // lost on an earlier visit
      checkSpace();
      spaceTimer = setInterval(spaceTick, SPACE_CHECK_INTERVAL_MS);
    },
    // Leaving the screen stops a running recording and saves it; a camera
    // still opening is released when it opens.
    leave() {
      shown = false;
      clearInterval(spaceTimer);
      spaceTimer = null;
      endWaitForCamera?.();
      endWaitForCamera = null;
      if (handle && state.phase === 'recording') stopAndSave();
    },
    setMode(mode) {
      if (state.phase === 'idle') set({ mode });
    },
    handleCode,
    startCapture,
    stopAndSave,
    // The clips that wait after a failed save: try them all again, or throw
    // the oldest away.
    retry() {
      retryWaiting(context.onSaved).then(
        (record) => { if (record) set({ lastSummary: savedSummary(record) }); },
        () => {},
      );
    },
    discard() {
      const clip = discardWaiting();
      if (clip) showToast(`ทิ้งคลิปของออเดอร์ ${clip.orderNo} แล้ว`, 'info');
    },
  };
}
