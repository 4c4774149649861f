#include "shell/command_worker.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include "app/startup.h"
#include "commands/dispatcher.h"

// Off by default; QT_LOGGING_RULES="velkor.bridge.info=true" traces every
// command the page sends (used by the end-to-end tests).
Q_LOGGING_CATEGORY(lcBridge, "velkor.bridge", QtWarningMsg)

namespace velkor::shell {

namespace {
constexpr qsizetype kLoggedArgsLimit = 300;
}

// Lives on the worker thread; owns AppState from the end of the hook on.
class CommandWorker::Runner : public QObject {
 public:
  Runner(CommandWorker& owner, std::filesystem::path data_dir) : owner_(owner), data_dir_(std::move(data_dir)) {}

  void run_startup_hook() {
    StartupOutcome outcome = velkor::run_startup_hook(system_clock(), data_dir_);
    if (outcome.error) {
      failure_ = QString::fromStdString(outcome.error->fatal_text());
      emit owner_.startupFailed(failure_);
      return;
    }
    state_ = std::move(outcome.state);
  }

  void run(int call_id, const QString& name, const QString& args_json) {
    qCInfo(lcBridge).noquote() << "command" << name << args_json.left(kLoggedArgsLimit);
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

 private:
  CommandWorker& owner_;
  std::filesystem::path data_dir_;
  std::unique_ptr<AppState> state_;
  QString failure_;
};

CommandWorker::CommandWorker(std::filesystem::path data_dir)
    : runner_(std::make_unique<Runner>(*this, std::move(data_dir))) {
  thread_.setObjectName(QStringLiteral("velkor-commands"));
  runner_->moveToThread(&thread_);
}

CommandWorker::~CommandWorker() { stop(); }

void CommandWorker::start() {
  thread_.start();
  QMetaObject::invokeMethod(runner_.get(), [r = runner_.get()] { r->run_startup_hook(); }, Qt::QueuedConnection);
}

void CommandWorker::enqueue(int call_id, const QString& name, const QString& args_json) {
  QMetaObject::invokeMethod(
      runner_.get(), [r = runner_.get(), call_id, name, args_json] { r->run(call_id, name, args_json); },
      Qt::QueuedConnection);
}

void CommandWorker::stop() {
  if (!thread_.isRunning()) return;
  thread_.quit();
  thread_.wait();
}

}  // namespace velkor::shell
