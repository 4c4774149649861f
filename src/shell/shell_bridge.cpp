/*
 * Answers page calls in two ways. Commands go to the worker, whose finished signal comes back as
 * replied(); the facilities end here in resolve() or reject(), which emit that same signal. A
 * byte-array command takes three calls in order, openByteArray(), pullByteArray() and
 * invokeWithByteArray(), the last two naming the same transfer id.
 */
#include "shell/shell_bridge.h"

#include <QTimer>

#include <QWebEnginePage>

#include "shell/byte_array_puller.h"
#include "shell/command_worker.h"
#include "shell/facilities/app_restart.h"
#include "shell/facilities/app_version.h"
#include "shell/facilities/folder_picker.h"
#include "shell/json_text.h"
#include "shell/media_permission_store.h"

namespace velkor::shell {

ShellBridge::ShellBridge(CommandWorker& commands, QWidget* window, QWebEnginePage* page,
                         MediaPermissionStore& media_permissions, QObject* parent)
    : QObject(parent), commands_(commands), window_(window), page_(page), media_permissions_(media_permissions) {
  // This one connection answers the calls queued on the worker, which is why invoke() and its
  // byte-array variants send no reply themselves.
  connect(&commands_, &CommandWorker::finished, this,
          [this](int call_id, bool ok, const QString& payload) { emit replied(call_id, ok, payload); });
}

void ShellBridge::invoke(int callId, const QString& name, const QString& argsJson) {
  commands_.enqueue(callId, name, argsJson);
}

void ShellBridge::openByteArray(int callId) { commands_.open_byte_array(callId); }

void ShellBridge::pullByteArray(int callId, int transferId) {
  // The pointer turns null by itself once the page is destroyed, so a late call gets an error
  // instead of reaching a dead page.
  if (!page_) {
    reject(callId, QStringLiteral("no page to fetch the pieces from"));
    return;
  }
  // Two fetches of one transfer would interleave its pieces.
  if (pulling_.contains(transferId)) {
    reject(callId, QStringLiteral("byte transfer %1 is already being fetched").arg(transferId));
    return;
  }
  // The id is held from before the start until the puller reports, and is released on failure too,
  // before the answer goes out, so the page may then fetch the same transfer again.
  pulling_.insert(transferId);
  auto* puller = new ByteArrayPuller(
      page_, commands_, transferId,
      [this, callId, transferId](const QString& error) {
        pulling_.remove(transferId);
        if (error.isEmpty()) {
          resolve(callId, QStringLiteral("null"));
        } else {
          reject(callId, error);
        }
      },
      this);
  puller->start();
}

void ShellBridge::invokeWithByteArray(int callId, const QString& name, const QString& argsJson, const QString& key,
                                      int transferId) {
  commands_.enqueue_with_byte_array(callId, name, argsJson, key, transferId);
}

void ShellBridge::appVersion(int callId) { resolve(callId, json_string(app_version())); }

void ShellBridge::pickFolder(int callId) {
  // The dialog runs its own event loop; open it after the channel message
  // that asked for it has been handled.
  QTimer::singleShot(0, this, [this, callId] {
    const std::optional<QString> folder = pick_folder(window_);
    resolve(callId, folder ? json_string(*folder) : QStringLiteral("null"));
  });
}

void ShellBridge::restartApp(int callId) {
  const RestartOutcome outcome = start_new_instance();
  // A failed start leaves this instance running, with the error as its answer.
  if (!outcome.started) {
    reject(callId, outcome.error);
    return;
  }
  // The reply is emitted before the quit is queued; the zero timer lets this call return to the
  // event loop first.
  resolve(callId, QStringLiteral("null"));
  QTimer::singleShot(0, this, [] { quit_application(); });
}

void ShellBridge::forgetMediaPermissions(int callId) {
  const QString error = media_permissions_.forget_all();
  if (error.isEmpty()) resolve(callId, QStringLiteral("null"));
  else reject(callId, error);
}

void ShellBridge::resolve(int callId, const QString& json) { emit replied(callId, true, json); }

void ShellBridge::reject(int callId, const QString& error) { emit replied(callId, false, error); }

}  // namespace velkor::shell
