// The shell's own facilities: each is one bridge call by its method name, and
// local files are addressed through the application's file scheme.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as host from '../src/host.js';
import * as shell from '../src/shell.js';

vi.mock('../src/host.js', async () => (await import('./fakeCore.js')).hostMockModule());

describe('shell facilities', () => {
  beforeEach(() => { host.callHost.mockReset(); });

  it.each([
    ['getAppVersion', 'appVersion', '0.1.5', '0.1.5'],
    ['pickFolder', 'pickFolder', '/srv/clips', '/srv/clips'],
    ['pickFolder', 'pickFolder', null, null],
    ['restartApp', 'restartApp', null, undefined],
    ['forgetMediaPermissions', 'forgetMediaPermissions', null, undefined],
  ])('%s calls %s and resolves with %j → %j', async (fn, method, answer, result) => {
    host.callHost.mockResolvedValue(answer);
    await expect(shell[fn]()).resolves.toBe(result);
    expect(host.callHost).toHaveBeenCalledWith(method);
  });

  it('passes the shell\'s error text through unchanged', async () => {
    host.callHost.mockRejectedValue('the application has no facility pickFolder');
    await expect(shell.pickFolder()).rejects.toBe('the application has no facility pickFolder');
  });

  it.each([
    ['/srv/clips/a.mp4', 'velkor-file://localhost/%2Fsrv%2Fclips%2Fa.mp4'],
    ['C:\\คลิป\\SO 1#2.mp4', 'velkor-file://localhost/C%3A%5C%E0%B8%84%E0%B8%A5%E0%B8%B4%E0%B8%9B%5CSO%201%232.mp4'],
  ])('fileUrl(%j) is one percent-encoded component', (path, url) => {
    expect(shell.fileUrl(path)).toBe(url);
  });
});
