#include "shell/command_worker.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QStringList>
#include <map>
#include <vector>

#include "app/startup.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "platform/free_memory.h"
#include "update/qt_http_post.h"

// Off by default; QT_LOGGING_RULES="velkor.bridge.info=true" traces every
// command the page sends (used by the end-to-end tests).
Q_LOGGING_CATEGORY(lcBridge, "velkor.bridge", QtWarningMsg)

namespace velkor::shell {

namespace {
constexpr qsizetype kLoggedArgsLimit = 300;

// Commands that only write a recording's journal: cheap, and run beside
// whatever long command the command thread is busy with.
bool is_journal_command(const QString& name) {
  return name == QLatin1String("begin_recording") || name == QLatin1String("append_recording");
}

// Commands that may ask the shared history server (or connect to one): they
// answer within their own deadlines, on a thread apart from the saves.
bool may_ask_the_server(const QString& name) {
  static const QStringList kNames = {
      QStringLiteral("search_history"),
      QStringLiteral("dashboard_stats"),
      QStringLiteral("export_evidence"),
      QStringLiteral("export_evidence_zip"),
      QStringLiteral("export_evidence_zip_checked"),
      QStringLiteral("locate_clip"),
      QStringLiteral("verify_clip"),
      QStringLiteral("test_history_server"),
      QStringLiteral("create_station_role"),
  };
  return kNames.contains(name);
}

// Commands that file a finished clip (its conversion, row and fingerprint):
// they run on the filing thread, in the order the clips ended, beside every
// other command. What the clip's recording held is free again after each.
bool is_filing_command(const QString& name) {
  return name == QLatin1String("finish_recording") || name == QLatin1String("save_recording");
}

// A connection text may carry a password: such arguments are not traced.
QString logged_args(const QString& name, const QString& args_json) {
  if (command_args_are_secret(name.toStdString())) return QStringLiteral("(arguments not shown)");
  return args_json.left(kLoggedArgsLimit);
}
}  // namespace

// Lives on the worker thread; owns AppState from the end of the hook on.
class CommandWorker::Runner : public QObject {
 public:
  Runner(CommandWorker& owner, std::filesystem::path data_dir) : owner_(owner), data_dir_(std::move(data_dir)) {}

  void run_startup_hook(std::promise<AppState*>& ready) {
    StartupOutcome outcome = velkor::run_startup_hook(system_clock(), data_dir_, update::qt_http_post);
    if (outcome.error) {
      failure_ = QString::fromStdString(outcome.error->fatal_text());
      ready.set_value(nullptr);
      emit owner_.startupFailed(failure_);
      return;
    }
    state_ = std::move(outcome.state);
    ready.set_value(state_.get());
  }

  const QString& failure() const { return failure_; }

  // Only when the page was recording: a plain exit stays quick.
  void file_interrupted_recordings() {
    if (!state_ || !state_->journals.has_open()) return;
    state_->journals.abandon_all();
    const std::string answer = dispatch_command(state_.get(), "recover_recordings", "{}").text;
    qCInfo(lcBridge).noquote() << "at exit:" << QString::fromStdString(answer);
  }

  void run(int call_id, const QString& name, const QString& args_json) {
    qCInfo(lcBridge).noquote() << "command" << name << logged_args(name, args_json);
    if (!state_) {
      emit owner_.finished(call_id, false, failure_);
      return;
    }
    // The UTF-8 conversion of a large argument text happens here, not on
    // the window's thread.
    const std::string name_utf8 = name.toStdString();
    const std::string args_utf8 = args_json.toStdString();
    const CommandReply reply = dispatch_command(state_.get(), name_utf8, args_utf8);
    emit owner_.finished(call_id, reply.ok(), QString::fromStdString(reply.text));
  }

  void drop_byte_arrays() { transfers_.clear(); }

  void open_byte_array(int call_id) {
    const int id = next_transfer_id_++;
    transfers_[id];
    emit owner_.finished(call_id, true, QString::number(id));
  }

  // The error text, or an empty text when the piece was taken.
  QString append_byte_array(int transfer_id, const QString& piece) {
    auto it = transfers_.find(transfer_id);
    if (it == transfers_.end()) return QStringLiteral("no such byte transfer");
    // The piece is ASCII digits and commas: Latin-1 is the cheapest conversion
    // that keeps it (anything else becomes bytes the decoder refuses).
    const QByteArray text = piece.toLatin1();
    if (!append_byte_array_piece(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                 it->second)) {
      transfers_.erase(it);
      return QStringLiteral("invalid byte array: expected numbers from 0 to 255 separated by commas");
    }
    return {};
  }

  void run_with_byte_array(int call_id, const QString& name, const QString& args_json, const QString& key,
                           int transfer_id) {
    qCInfo(lcBridge).noquote() << "command" << name << logged_args(name, args_json) << "+" << key;
    auto it = transfers_.find(transfer_id);
    if (!state_ || it == transfers_.end()) {
      emit owner_.finished(call_id, false, state_ ? QStringLiteral("no such byte transfer") : failure_);
      return;
    }
    auto bytes = std::make_shared<ByteArrayArgument>(ByteArrayArgument{key.toStdString(), std::move(it->second)});
    transfers_.erase(it);
    if (is_filing_command(name)) {
      owner_.file_on_filing_thread(call_id, name, args_json, std::move(bytes));
      return;
    }
    const CommandReply reply =
        dispatch_command(state_.get(), name.toStdString(), args_json.toStdString(), std::move(*bytes));
    emit owner_.finished(call_id, reply.ok(), QString::fromStdString(reply.text));
  }

 private:
  CommandWorker& owner_;
  std::filesystem::path data_dir_;
  std::unique_ptr<AppState> state_;
  QString failure_;
  std::map<int, std::vector<std::uint8_t>> transfers_;
  int next_transfer_id_ = 1;
};

CommandWorker::CommandWorker(std::filesystem::path data_dir)
    : runner_(std::make_unique<Runner>(*this, std::move(data_dir))),
      journal_context_(std::make_unique<QObject>()),
      server_context_(std::make_unique<QObject>()),
      filing_context_(std::make_unique<QObject>()),
      state_(state_ready_.get_future().share()) {
  thread_.setObjectName(QStringLiteral("velkor-commands"));
  runner_->moveToThread(&thread_);
  journal_thread_.setObjectName(QStringLiteral("velkor-journal"));
  journal_context_->moveToThread(&journal_thread_);
  server_thread_.setObjectName(QStringLiteral("velkor-server-reads"));
  server_context_->moveToThread(&server_thread_);
  filing_thread_.setObjectName(QStringLiteral("velkor-filing"));
  filing_context_->moveToThread(&filing_thread_);
}

CommandWorker::~CommandWorker() { stop(); }

void CommandWorker::start() {
  thread_.start();
  journal_thread_.start();
  server_thread_.start();
  filing_thread_.start();
  QMetaObject::invokeMethod(
      runner_.get(), [this] { runner_->run_startup_hook(state_ready_); }, Qt::QueuedConnection);
}

void CommandWorker::run_beside(QObject* context, int call_id, const QString& name, const QString& args_json,
                               std::shared_ptr<ByteArrayArgument> bytes) {
  QMetaObject::invokeMethod(
      context,
      [this, call_id, name, args_json, bytes = std::move(bytes)] {
        if (!bytes) qCInfo(lcBridge).noquote() << "command" << name << logged_args(name, args_json);
        // Waits for the start-up hook like every command (it takes milliseconds).
        AppState* state = state_.get();
        if (!state) {
          emit finished(call_id, false, runner_->failure());
          return;
        }
        const CommandReply reply =
            bytes ? dispatch_command(state, name.toStdString(), args_json.toStdString(), std::move(*bytes))
                  : dispatch_command(state, name.toStdString(), args_json.toStdString());
        emit finished(call_id, reply.ok(), QString::fromStdString(reply.text));
        if (is_filing_command(name)) give_back_free_memory();
      },
      Qt::QueuedConnection);
}

void CommandWorker::file_on_filing_thread(int call_id, const QString& name, const QString& args_json,
                                          std::shared_ptr<ByteArrayArgument> bytes) {
  run_beside(filing_context_.get(), call_id, name, args_json, std::move(bytes));
}

void CommandWorker::enqueue(int call_id, const QString& name, const QString& args_json) {
  if (is_journal_command(name)) {
    run_beside(journal_context_.get(), call_id, name, args_json, nullptr);
    return;
  }
  if (may_ask_the_server(name)) {
    run_beside(server_context_.get(), call_id, name, args_json, nullptr);
    return;
  }
  if (is_filing_command(name)) {
    run_beside(filing_context_.get(), call_id, name, args_json, nullptr);
    return;
  }
  QMetaObject::invokeMethod(
      runner_.get(), [r = runner_.get(), call_id, name, args_json] { r->run(call_id, name, args_json); },
      Qt::QueuedConnection);
}

void CommandWorker::open_byte_array(int call_id) {
  QMetaObject::invokeMethod(
      runner_.get(), [r = runner_.get(), call_id] { r->open_byte_array(call_id); }, Qt::QueuedConnection);
}

void CommandWorker::append_byte_array(int transfer_id, const QString& piece, QObject* context,
                                      std::function<void(const QString& error)> done) {
  QMetaObject::invokeMethod(
      runner_.get(),
      [r = runner_.get(), transfer_id, piece, context, done = std::move(done)] {
        const QString error = r->append_byte_array(transfer_id, piece);
        QMetaObject::invokeMethod(
            context, [done, error] { done(error); }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void CommandWorker::enqueue_with_byte_array(int call_id, const QString& name, const QString& args_json,
                                            const QString& key, int transfer_id) {
  QMetaObject::invokeMethod(
      runner_.get(),
      [r = runner_.get(), call_id, name, args_json, key, transfer_id] {
        r->run_with_byte_array(call_id, name, args_json, key, transfer_id);
      },
      Qt::QueuedConnection);
}

void CommandWorker::abandon_recordings() {
  QMetaObject::invokeMethod(
      journal_context_.get(),
      [this] {
        if (AppState* state = state_.get()) state->journals.abandon_all();
      },
      Qt::QueuedConnection);
  // So are the unfinished byte transfers it had opened.
  QMetaObject::invokeMethod(
      runner_.get(), [r = runner_.get()] { r->drop_byte_arrays(); }, Qt::QueuedConnection);
}

void CommandWorker::file_interrupted_recordings() {
  if (!thread_.isRunning() || !journal_thread_.isRunning() || !filing_thread_.isRunning()) return;
  // Appends already queued land first, then the clips the page handed over
  // are filed as it asked; then the command thread files what is left.
  QMetaObject::invokeMethod(
      journal_context_.get(), [] {}, Qt::BlockingQueuedConnection);
  QMetaObject::invokeMethod(
      filing_context_.get(), [] {}, Qt::BlockingQueuedConnection);
  QMetaObject::invokeMethod(
      runner_.get(), [r = runner_.get()] { r->file_interrupted_recordings(); }, Qt::BlockingQueuedConnection);
}

void CommandWorker::stop() {
  for (QThread* t : {&server_thread_, &journal_thread_, &filing_thread_, &thread_}) {
    if (!t->isRunning()) continue;
    t->quit();
    t->wait();
  }
}

}  // namespace velkor::shell
