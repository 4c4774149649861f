// A stand-in for the core behind the mocked host bridge: answers commands from
// a settings value and records every call with its decoded argument object.
// The shell's own facilities and its updater are mocked apart (shellMockModule,
// updaterMockModule); left unmocked, they reach a bridge that has none of them.
import { vi } from 'vitest';
import { DEFAULT_SETTINGS } from '../src/settings.js';

export function hostMockModule() {
  const noFacility = async (method) => { throw `the application has no facility ${method}`; };
  const mod = {
    invokeCommand: vi.fn(),
    callHost: vi.fn(noFacility),
    callHostWithEvents: vi.fn(noFacility),
    isHosted: vi.fn(() => true),
  };
  // A clip sent piece by piece reaches the fake core as one ordinary call.
  mod.invokeCommandWithByteArray = vi.fn(async (name, argsJson, key, pieces) => {
    const args = JSON.parse(argsJson);
    args[key] = JSON.parse(`[${Array.from(pieces).join(',')}]`);
    return mod.invokeCommand(name, JSON.stringify(args));
  });
  return mod;
}

export function shellMockModule() {
  return {
    getAppVersion: vi.fn(),
    pickFolder: vi.fn(),
    restartApp: vi.fn(),
    forgetMediaPermissions: vi.fn(async () => undefined),
    fileUrl: vi.fn((path) => `velkor-file://${path}`),
  };
}

export function updaterMockModule() {
  return { checkForUpdate: vi.fn(async () => null), installUpdate: vi.fn() };
}

// `shell`, when given, is the mocked shell.js whose version request answers `version`.
export function installFakeCore(host, { settings = {}, version = '0.1.5', shell } = {}) {
  const calls = [];
  const stored = { ...DEFAULT_SETTINGS, ...settings };
  host.invokeCommand.mockReset();
  host.invokeCommand.mockImplementation(async (name, argsJson) => {
    if (STATION_COMMANDS.has(name)) return stationAnswer(name);
    calls.push({ name, args: JSON.parse(argsJson) });
    switch (name) {
      case 'load_settings': return { ...stored };
      case 'cleanup_old': return 0;
      case 'recover_recordings': return { recovered: 0, kept: 0, unplayable: 0, error: '', unplayableOrders: [] };
      default: throw `Command ${name} not found`;
    }
  });
  if (shell) {
    shell.getAppVersion.mockReset();
    shell.getAppVersion.mockResolvedValue(version);
  }
  return calls;
}

// The station section and the shared-history note ask these on their own;
// screens' tests answer them as a station without a server does and keep
// them out of the recorded calls.
export const STATION_COMMANDS = new Set([
  'load_station_settings', 'shared_history_status', 'load_archive_settings', 'archive_status', 'timestamp_status',
]);
export function stationAnswer(name) {
  if (name === 'load_station_settings') return { stationName: '', historyServer: '' };
  if (name === 'load_archive_settings') return { archiveDir: '', archiveRetentionDays: 0 };
  if (name === 'archive_status') return { configured: false, reachable: false, waiting: 0, archived: 0, given_up: 0, error: '' };
  if (name === 'timestamp_status') return { configured: false, waiting: 0, stamped: 0, error: '', clock_offset_sec: null, clock_wrong: false };
  return { configured: false, connected: false, station: 'host', queued: 0, error: '' };
}
