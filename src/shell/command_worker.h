#pragma once
// Runs the start-up hook and then every command of the page on one dedicated
// thread, strictly one at a time in order of arrival, so that a long command
// (a large ZIP export) never holds up the window. Three kinds of command run
// beside it on threads of their own: the pieces of a recording in progress
// (the journal thread), the filing of finished clips (the filing thread,
// one clip at a time in the order they ended), so that a clip waiting for
// ffmpeg never holds the next order's checks or its recording, and the
// commands that may ask the shared history server (one at a time too), so
// that a save or any other command never queues behind a server that is
// slow to answer.
#include <QObject>
#include <QString>
#include <QThread>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

namespace velkor {
struct AppState;
struct ByteArrayArgument;
}  // namespace velkor

namespace velkor::shell {

class CommandWorker : public QObject {
  Q_OBJECT
 public:
  explicit CommandWorker(std::filesystem::path data_dir);
  ~CommandWorker() override;

  // Starts the thread and queues the start-up hook as its first job, so no
  // command can run before the hook has returned.
  void start();
  // Queues one command; the answer comes back through finished(). The
  // pieces of a recording in progress go to the journal thread and the
  // filing of a finished clip to the filing thread instead.
  void enqueue(int call_id, const QString& name, const QString& args_json);
  // The page is gone (reloaded, its process died): its recordings' journals
  // are closed and left for recovery, its unfinished transfers dropped.
  void abandon_recordings();
  // At exit: lets the clips already handed over finish their filing, then
  // files every recording the page left unfinished and waits for it, so a
  // window closed mid-recording still leaves its clip filed.
  void file_interrupted_recordings();

  // A long clip crosses as pieces of its byte array's JSON text, each decoded
  // on arrival, so neither the page nor this process ever holds the whole
  // argument text. open answers a transfer id; append decodes one piece
  // ("1,2,255", no brackets) and then calls done(error) on `context`'s
  // thread, with an empty error when the piece was taken (`context` must
  // outlive the call); the command then takes the decoded bytes as its
  // argument `key`. Transfers are independent: one never cancels another.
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
  // Runs one command on `context`'s thread (the journal, the filing or the
  // server one).
  void run_beside(QObject* context, int call_id, const QString& name, const QString& args_json,
                  std::shared_ptr<ByteArrayArgument> bytes);
  void file_on_filing_thread(int call_id, const QString& name, const QString& args_json,
                             std::shared_ptr<ByteArrayArgument> bytes);

  QThread thread_;
  std::unique_ptr<Runner> runner_;
  // The journal thread: only appends to recordings in progress, which touch
  // nothing but their own files.
  QThread journal_thread_;
  std::unique_ptr<QObject> journal_context_;
  // The thread of the commands that may ask the shared history server.
  QThread server_thread_;
  std::unique_ptr<QObject> server_context_;
  // The filing thread: finished clips, in order (conversion, row, fingerprint).
  QThread filing_thread_;
  std::unique_ptr<QObject> filing_context_;
  std::promise<AppState*> state_ready_;
  std::shared_future<AppState*> state_;
};

}  // namespace velkor::shell
