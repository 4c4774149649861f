#pragma once
// Runs the start-up hook and then every command of the page on one dedicated
// thread, strictly one at a time in order of arrival, so that a long command
// (a transcoding, a large ZIP export) never holds up the window.
#include <QObject>
#include <QString>
#include <QThread>
#include <filesystem>
#include <memory>

namespace velkor {
struct AppState;
}

namespace velkor::shell {

class CommandWorker : public QObject {
  Q_OBJECT
 public:
  explicit CommandWorker(std::filesystem::path data_dir);
  ~CommandWorker() override;

  // Starts the thread and queues the start-up hook as its first job, so no
  // command can run before the hook has returned.
  void start();
  // Queues one command; the answer comes back through finished().
  void enqueue(int call_id, const QString& name, const QString& args_json);
  // Lets the command in progress finish, drops the rest and stops the thread.
  void stop();

 signals:
  void startupFailed(const QString& fatal_text);
  // ok: payload is the result's JSON text; otherwise the error text.
  void finished(int call_id, bool ok, const QString& payload);

 private:
  class Runner;
  QThread thread_;
  std::unique_ptr<Runner> runner_;
};

}  // namespace velkor::shell
