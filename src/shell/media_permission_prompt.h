#pragma once
// Asks the user, in a dialog of the application's own, whether the page may
// use the camera or the microphone, the first time the page asks for it in
// this run; the answer is remembered until the process ends.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

class QMessageBox;

namespace velkor::shell {

class MediaPermissionPrompt : public QObject {
  Q_OBJECT
 public:
  // Dialogs open over dialog_parent (the main window).
  MediaPermissionPrompt(QWebEnginePage* page, QWidget* dialog_parent);

 private:
  void on_request(const QUrl& origin, QWebEnginePage::Feature feature);
  void answer(const QUrl& origin, QWebEnginePage::Feature feature, bool granted);

  QWebEnginePage* page_;
  QPointer<QWidget> dialog_parent_;
  // Answers of this run, by feature (the page has one origin).
  QHash<int, bool> answers_;
  // Requests waiting for the open dialog of their feature.
  QHash<int, QList<QUrl>> waiting_;
  QHash<int, QPointer<QMessageBox>> open_dialogs_;
};

}  // namespace velkor::shell
