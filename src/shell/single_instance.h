#pragma once
// One windowed app per data directory. The first start holds a lock file in
// the directory (a lock whose process has died is taken over) and listens on
// a local socket named after the directory; a later start on the same
// directory finds the lock held, asks the first through the socket to bring
// its window to the front, and ends. Other programs that open the same
// history (velkor-invoke and the like) take no part in this.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

namespace velkor::shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const std::filesystem::path& data_dir);
  ~SingleInstance() override;

  // true: this process is the app of the directory and now listens; false:
  // another one runs and has been asked to show its window (or could not be
  // reached while it held the lock).
  bool claim();

  // A restart: the lock and the socket are let go before the new process
  // starts (this one ends right after), and taken back if it cannot start.
  static void hand_over();
  static void take_back();

 signals:
  // A later start asked for the window.
  void showRequested();

 private:
  bool take_lock();
  bool ask_running_app();

  QString server_name_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace velkor::shell
