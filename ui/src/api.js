// Command client: one wrapper per core command. Each sends the command name and
// its argument object (camelCase keys) through the shell's command bridge and
// resolves with the core's JSON answer or rejects with its error text.
import { invokeCommand, invokeCommandWithByteArray } from './host.js';
import { encodeArgs, encodeBytePieces } from './encodeArgs.js';

function invoke(name, args = {}) {
  return invokeCommand(name, encodeArgs(args));
}

export const loadSettings = () => invoke('load_settings');

export const saveSettings = (settings) => invoke('save_settings', { settings });

// `bytes` is the clip as a Uint8Array; it travels as a JSON array of numbers.
// A clip of several MiB is sent as pieces of that array's text, each decoded
// by the application as it arrives: a long clip's whole argument text would
// exceed the longest string the page can build.
export const PIECEWISE_CLIP_BYTES = 4 << 20;

// What the page saw of the recording camera, kept with the clip's row
// ({ cutShort, badPictureSec }); sent only when the caller knows it.
function cameraMarks({ cutShort, badPictureSec } = {}) {
  if (cutShort === undefined && badPictureSec === undefined) return {};
  return { cutShort: Boolean(cutShort), badPictureSec: badPictureSec ?? 0 };
}

export const saveRecording = ({ orderNo, bytes, ext, durationSec, scanMethod, operator, ...marks }) => {
  const clip = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  if (clip instanceof Uint8Array && clip.length >= PIECEWISE_CLIP_BYTES) {
    const rest = encodeArgs({ orderNo, ext, durationSec, scanMethod, operator, ...cameraMarks(marks) });
    return invokeCommandWithByteArray('save_recording', rest, 'bytes', encodeBytePieces(clip));
  }
  return invoke('save_recording', { orderNo, bytes: clip, ext, durationSec, scanMethod, operator, ...cameraMarks(marks) });
};

// A recording reaches the core while it is recorded: a journal is opened at
// the start, each piece the recorder delivers is appended (as base64 text),
// and the stop files the journal. Answers: the recording id; the journal's
// length so far; the Record; null.
export const beginRecording = ({ orderNo, scanMethod, operator, mimeType, ext }) =>
  invoke('begin_recording', { orderNo, scanMethod, operator, mimeType, ext });

export const appendRecording = (recordingId, piece) => invoke('append_recording', { recordingId, piece });

export const finishRecording = (recordingId, durationSec, marks) =>
  invoke('finish_recording', { recordingId, durationSec, ...cameraMarks(marks) });

export const discardRecording = (recordingId) => invoke('discard_recording', { recordingId });

// Files what an interruption left unfinished: { recovered, kept, unplayable, error, unplayableOrders }.
export const recoverRecordings = () => invoke('recover_recordings');

export const searchHistory = ({ query = '', dateFrom = '', dateTo = '' } = {}) =>
  invoke('search_history', { query, dateFrom, dateTo });

export const orderExists = (orderNo) => invoke('order_exists', { orderNo });

export const revealInFolder = (filePath) => invoke('reveal_in_folder', { filePath });

export const cleanupOld = (retentionDays) => invoke('cleanup_old', { retentionDays });

export const clearHistory = () => invoke('clear_history');

export const clearHistoryAndFiles = () => invoke('clear_history_and_files');

export const dashboardStats = () => invoke('dashboard_stats');

// { preparing, percent_done }: a large history being prepared in the background.
export const historyPreparation = () => invoke('history_preparation');

export const exportEvidence = ({ query = '', dateFrom = '', dateTo = '' } = {}) =>
  invoke('export_evidence', { query, dateFrom, dateTo });

export const exportEvidenceZip = ({ query = '', dateFrom = '', dateTo = '' } = {}) =>
  invoke('export_evidence_zip', { query, dateFrom, dateTo });

// The station's name and its shared history server (station.json); the
// server's password comes back masked.
export const loadStationSettings = () => invoke('load_station_settings');
export const saveStationSettings = (settings) => invoke('save_station_settings', { settings });
export const testHistoryServer = (settings) => invoke('test_history_server', { settings });
export const sharedHistoryStatus = () => invoke('shared_history_status');

// The same archive as exportEvidenceZip, answered with what its fingerprint
// check found: { path, clips, changed_clips, clips_hashed_at_export }.
export const exportEvidenceZipChecked = ({ query = '', dateFrom = '', dateTo = '' } = {}) =>
  invoke('export_evidence_zip_checked', { query, dateFrom, dateTo });

// Answers { status, timestamp }: status 'matches', 'changed', 'missing' or
// 'no_stored_hash'; timestamp { state: 'stamped', authority, stamped_at,
// station_at, clock_offset_sec }, { state: 'waiting', error } or { state: 'none' }.
export const verifyRecording = (id) => invoke('verify_recording', { id });

// Room on the save folder's and the data directory's disks:
// { level: 'ok' | 'warning' | 'floor', save_dir, data_dir, same_disk,
//   warning_bytes, bytes_per_second, bytes_per_day, days_left, clips_removed };
// each disk { path, available_bytes, capacity_bytes, floor_bytes, error }.
// The second form may delete the oldest clips first when the settings allow it.
export const diskSpace = () => invoke('disk_space');
export const diskSpaceForRecording = () => invoke('disk_space_for_recording');

// The archive folder every station copies its clips into (archive.json):
// { archiveDir, archiveRetentionDays }; saving answers { warning }.
export const loadArchiveSettings = () => invoke('load_archive_settings');
export const saveArchiveSettings = ({ archiveDir, archiveRetentionDays }) =>
  invoke('save_archive_settings', { archiveDir, archiveRetentionDays });
// { configured, reachable, waiting, archived, given_up, error }
export const archiveStatus = () => invoke('archive_status');
// Where a row's clip can be had here: { source: 'local' | 'archive', path };
// `stationId` empty for this station's own rows.
export const locateClip = (stationId, id) => invoke('locate_clip', { stationId, id });
// The fingerprint check for a row of any station: { status, source }.
export const verifyClip = (stationId, id) => invoke('verify_clip', { stationId, id });
// The RFC 3161 time-stamping: { configured, waiting, stamped, error,
// clock_offset_sec (station's clock minus the newest token's, or null),
// clock_wrong, station_at, stamped_at }.
export const timestampStatus = () => invoke('timestamp_status');
