// The page's settings value until load_settings answers; the same defaults the
// core uses when no settings file exists.
export const DEFAULT_SETTINGS = Object.freeze({
  saveDir: '',
  cameraDeviceId: '',
  scanCameraDeviceId: '',
  recordAudio: false,
  videoWidth: 1280,
  videoBitrateKbps: 0,
  autoStopSec: 0,
  orderPattern: '',
  retentionDays: 90,
  stampStoreName: '',
  stampNote: '',
  cleanupOldestWhenLow: false,
  // Added since the first releases (older files read as these).
  cameraLabel: '',
  cameraLabelIndex: 0,
  scanCameraLabel: '',
  scanCameraLabelIndex: 0,
  handsFreeScan: false,
  timestampAuthorities: '',
  timestampCaFile: '',
  soundCues: true,
  soundVolume: 70,
});
