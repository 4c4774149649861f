#pragma once
// Asks the user, in a dialog of the application's own, whether the page may
// use the camera or the microphone. An "allow" for the application's own page
// is kept in the store across runs; any answer lasts for the rest of the run.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

class QMessageBox;

namespace velkor::shell {

class MediaPermissionStore;

class MediaPermissionPrompt : public QObject {
  Q_OBJECT
 public:
  // Dialogs open over dialog_parent (the main window).
  MediaPermissionPrompt(QWebEnginePage* page, QWidget* dialog_parent, MediaPermissionStore& store);

 private:
  void on_request(const QUrl& origin, QWebEnginePage::Feature feature);
  void answer(const QUrl& origin, QWebEnginePage::Feature feature, bool granted);

  bool kept_grant(const QUrl& origin, QWebEnginePage::Feature feature) const;
  void keep_grant(const QUrl& origin, QWebEnginePage::Feature feature);

  QWebEnginePage* page_;
  QPointer<QWidget> dialog_parent_;
  MediaPermissionStore& store_;
  // Answers of this run, by feature (the page has one origin).
  QHash<int, bool> answers_;
  // Requests waiting for the open dialog of their feature.
  QHash<int, QList<QUrl>> waiting_;
  QHash<int, QPointer<QMessageBox>> open_dialogs_;
};

}  // namespace velkor::shell
