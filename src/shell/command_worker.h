#pragma once
// Runs the start-up hook and then every command of the page on one dedicated
// thread, strictly one at a time in order of arrival, so that a long command
// (a transcoding, a large ZIP export) never holds up the window.
#include <QObject>
#include <QString>
#include <QThread>
#include <filesystem>
#include <functional>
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

  // A long clip crosses as pieces of its byte array's JSON text, each decoded
  // on arrival, so neither the page nor this process ever holds the whole
  // argument text. open answers a transfer id; append decodes one piece
  // ("1,2,255", no brackets) and then calls done(error) on `context`'s
  // thread, with an empty error when the piece was taken (`context` must
  // outlive the call); the command then takes the decoded bytes as its
  // argument `key`. Opening a transfer drops any unfinished earlier one.
  void open_byte_array(int call_id);
  void append_byte_array(int transfer_id, const QString& piece, QObject* context,
                         std::function<void(const QString& error)> done);
  void enqueue_with_byte_array(int call_id, const QString& name, const QString& args_json, const QString& key,
                               int transfer_id);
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
