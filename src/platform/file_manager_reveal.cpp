#include "platform/file_manager_reveal.h"

#include <filesystem>

#include "base/utf8_path.h"
#include "platform/process_launcher.h"

#ifndef _WIN32
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QUrl>
#endif

namespace velkor {

#ifdef _WIN32

Status reveal_in_file_manager(const std::string& file_path) {
  // The launcher quotes a path with spaces, so Explorer reads /select,"path".
  return start_detached("explorer", {"/select,", file_path});
}

#else

namespace {

// true when a file manager on the session bus accepted the request.
bool show_item_over_dbus(const std::string& file_path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  const QString local = QString::fromUtf8(file_path.data(), static_cast<qsizetype>(file_path.size()));
  const QStringList uris{QUrl::fromLocalFile(local).toString(QUrl::FullyEncoded)};
  call << uris << QString();  // no start-up notification id
  const QDBusMessage reply = bus.call(call, QDBus::Block);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

Status reveal_in_file_manager(const std::string& file_path) {
  if (show_item_over_dbus(file_path)) return success();
  const std::string folder = path_to_utf8(utf8_to_path(file_path).parent_path());
  return start_detached("xdg-open", {folder});
}

#endif

}  // namespace velkor
