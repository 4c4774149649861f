// The self-updater's side of the bridge: check, download-and-install with
// progress events, and the closing of update handles.
#include "shell/shell_bridge.h"

namespace velkor::shell {

void ShellBridge::checkUpdate(int callId) {
  updater_.check([this, callId](bool ok, const QString& payload) {
    if (ok) resolve(callId, payload);
    else reject(callId, payload);
  });
}

void ShellBridge::downloadAndInstallUpdate(int callId, int handle) {
  updater_.download_and_install(
      handle, [this, callId](const QString& event_json) { emit updateEvent(callId, event_json); },
      [this, callId](bool ok, const QString& error) {
        if (ok) resolve(callId, QStringLiteral("null"));
        else reject(callId, error);
      });
}

void ShellBridge::closeUpdate(int callId, int handle) {
  updater_.close(handle);
  resolve(callId, QStringLiteral("null"));
}

}  // namespace velkor::shell
