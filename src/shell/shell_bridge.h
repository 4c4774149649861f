#pragma once
// The one object the page reaches over QWebChannel (as "velkorHost").
// Every call carries a call id chosen by the page and is answered later by
// the replied() signal with the same id, so nothing the page asks for makes
// the window's thread wait: the program's commands run on the command
// worker, the facilities (version, folder picker, restart, ...) here.
//
// To add a facility: a Q_INVOKABLE method taking the call id first that
// ends in resolve() or reject(); ui/src/host.js calls it with callHost().
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "update/self_updater.h"

class QWebEnginePage;

namespace velkor::shell {

class CommandWorker;
class MediaPermissionStore;

class ShellBridge : public QObject {
  Q_OBJECT
 public:
  // `page` is the page the bridge serves (the pieces of a long byte array
  // are fetched from it).
  ShellBridge(CommandWorker& commands, QWidget* window, QWebEnginePage* page, MediaPermissionStore& media_permissions,
              QObject* parent = nullptr);

  // A command of the program: name and the JSON text of its argument object.
  Q_INVOKABLE void invoke(int callId, const QString& name, const QString& argsJson);
  // A command whose byte-array argument `key` crosses piece by piece (see
  // CommandWorker and ByteArrayPuller): open a transfer, have its pieces
  // fetched from the page and decoded, then invoke.
  Q_INVOKABLE void openByteArray(int callId);
  Q_INVOKABLE void pullByteArray(int callId, int transferId);
  Q_INVOKABLE void invokeWithByteArray(int callId, const QString& name, const QString& argsJson, const QString& key,
                                       int transferId);
  // The application version (a JSON string).
  Q_INVOKABLE void appVersion(int callId);
  // The native picker for one folder: its path, or null when cancelled.
  Q_INVOKABLE void pickFolder(int callId);
  // Starts a new instance of the executable, then quits this one.
  Q_INVOKABLE void restartApp(int callId);
  // Forgets the kept camera and microphone answers: the next request asks
  // the packer again (null, or the error text).
  Q_INVOKABLE void forgetMediaPermissions(int callId);
  // The self-updater (shell_bridge_update.cpp). A check answers null or an
  // update with its handle; the install reports updateEvent()s with the
  // same call id before it is answered.
  Q_INVOKABLE void checkUpdate(int callId);
  Q_INVOKABLE void downloadAndInstallUpdate(int callId, int handle);
  Q_INVOKABLE void closeUpdate(int callId, int handle);

  // Answers a call: with a result's JSON text, or with an error text.
  void resolve(int callId, const QString& json);
  void reject(int callId, const QString& error);

  QWidget* window() const { return window_; }

 signals:
  void replied(int callId, bool ok, const QString& payload);
  // A progress event of downloadAndInstallUpdate(callId): its JSON text.
  void updateEvent(int callId, const QString& eventJson);

 private:
  CommandWorker& commands_;
  QPointer<QWidget> window_;
  QPointer<QWebEnginePage> page_;
  MediaPermissionStore& media_permissions_;
  QSet<int> pulling_;  // transfers whose pieces are being fetched
  update::SelfUpdater updater_;
};

}  // namespace velkor::shell
