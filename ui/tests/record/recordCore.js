// The core as the Record screen's tests see it, behind the mocked host bridge:
// the duplicate check and the save of a whole clip, each able to fail, the
// save able to wait on `gate`, and the disk-space check answering `space`
// (failing while it is null), and the time-stamping status answering
// `timestamps` (not recorded among the calls: the screen asks it on a timer).
// Returns the core's state, which tests change.
export function installRecordCore(host) {
  const core = {
    calls: [], existing: new Set(), failSave: null, failExists: false, gate: null, ext: 'mp4', space: null,
    timestamps: { configured: false, waiting: 0, stamped: 0, error: '', clock_offset_sec: null, clock_wrong: false },
  };
  host.invokeCommand.mockReset();
  host.invokeCommand.mockImplementation(async (name, argsJson) => {
    if (name === 'timestamp_status') return core.timestamps;
    const args = JSON.parse(argsJson);
    core.calls.push({ name, args });
    if (name === 'order_exists') {
      if (core.failExists) throw 'database is locked';
      return core.existing.has(args.orderNo);
    }
    if (name === 'disk_space_for_recording') {
      if (!core.space) throw 'no disk reading here';
      return core.space === 'no answer' ? null : core.space;
    }
    if (name === 'save_recording') {
      if (core.gate) await core.gate;
      if (core.failSave) throw core.failSave;
      return {
        id: core.calls.length, order_no: args.orderNo, file_path: `/clips/2026-12-14/${args.orderNo}.${core.ext}`,
        started_at: '2026-12-14T10:00:00+07:00', duration_sec: args.durationSec, file_size_mb: 1.5,
        scan_method: args.scanMethod, operator: args.operator,
      };
    }
    throw `Command ${name} not found`;
  });
  return core;
}
