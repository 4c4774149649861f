/*
 * Hands a release package to apt-get in a child process and turns the way that process ends into a
 * Status. install() writes the bytes to a fresh temporary folder, starts the process and returns;
 * the process's signals later lead to finish(), which clears the state and calls the stored
 * callback. A non-null process_ marks the installer as busy, and the signals need a running event
 * loop.
 */
#include "update/package_installer.h"

#include <QDir>
#include <QProcessEnvironment>
#include <string>
#include <string_view>

#include "base/utf8_path.h"
#include "platform/administrator.h"
#include "platform/atomic_file.h"

namespace velkor::update {

const char* const kAdministratorRefused =
    "ไม่ได้รับสิทธิ์ผู้ดูแลระบบ จึงยังไม่ได้ติดตั้งเวอร์ชันใหม่ โปรแกรมยังเป็นเวอร์ชันเดิม ลองอัปเดตอีกครั้งได้";

namespace {

// pkexec's own exit codes: 126 when the user dismissed the password dialog,
// 127 when the authorisation was not obtained.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// What apt-get said last that explains a failure: its error lines ("E: ..."),
// else its last line.
std::string apt_reason(const QString& output) {
  // The lines "Reading package lists...", "E: Unable to locate package x" and "Done" give the "E:"
  // line, although it is not the last. Without an "E:" line the result would be "Done"; blank
  // output gives an empty string.
  QStringList errors;
  QString last;
  for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) continue;
    if (trimmed.startsWith(QLatin1String("E:"))) errors << trimmed;
    last = trimmed;
  }
  return (errors.isEmpty() ? last : errors.join(QLatin1Char(' '))).toStdString();
}

}  // namespace

PackageInstallCommand system_package_install_command() {
  PackageInstallCommand command;
  if (!running_as_administrator()) command.elevation = {QStringLiteral("/usr/bin/pkexec")};
  return command;
}

DebianPackageInstaller::DebianPackageInstaller(PackageInstallCommand command) : command_(std::move(command)) {}

DebianPackageInstaller::~DebianPackageInstaller() {
  if (process_ != nullptr) {
    // Deleting a running QProcess kills it and waits for its end. With the connections gone first,
    // that end cannot call finish() on an object that is being destroyed.
    process_->disconnect();
    delete process_;  // ends an install that the app no longer waits for
  }
}

void DebianPackageInstaller::install(const QByteArray& release, std::function<void(Status)> done) {
  if (process_ != nullptr) {
    done(fail("an update is already being installed"));
    return;
  }
  // A folder only this user can enter: nobody can swap the checked package
  // for another before apt-get reads it.
  folder_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("velkor-update-XXXXXX")));
  if (!folder_->isValid()) {
    done(fail("cannot make a folder for the update: " + folder_->errorString().toStdString()));
    return;
  }
  // apt-get installs a file named with a path and the .deb ending.
  const QString package = folder_->filePath(QStringLiteral("velkor-update.deb"));
  if (auto written =
          write_file_atomically(utf8_to_path(package.toStdString()),
                                std::string_view(release.constData(), static_cast<std::size_t>(release.size())));
      !written) {
    done(written.failure());
    return;
  }

  // The failures above answer through the local `done`; from here on the answer comes from
  // finish(), so the callback has to live in the object.
  done_ = std::move(done);
  process_ = new QProcess;
  QStringList arguments = command_.elevation;
  arguments << command_.apt_get << QStringLiteral("install") << QStringLiteral("--yes") << QStringLiteral("--no-remove")
            << package;
  // The first entry becomes the program: pkexec with apt-get as its first argument, or apt-get
  // itself when elevation is empty.
  process_->setProgram(arguments.takeFirst());
  process_->setArguments(arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
  process_->setProcessEnvironment(environment);
  process_->setProcessChannelMode(QProcess::MergedChannels);
  process_->setStandardInputFile(QProcess::nullDevice());

  // Codes 126 and 127 count as a refusal just when pkexec was put in front; from a bare apt-get
  // they get the general message.
  const bool elevated = !command_.elevation.isEmpty();
  QObject::connect(process_, &QProcess::errorOccurred, process_, [this](QProcess::ProcessError error) {
    // A crash is also reported by finished, but a failed start is not. Acting on that one error
    // alone keeps finish() to one call per install.
    if (error != QProcess::FailedToStart) return;
    finish(fail("cannot start " + process_->program().toStdString() + ": " + process_->errorString().toStdString()));
  });
  QObject::connect(process_, &QProcess::finished, process_,
                   [this, elevated](int code, QProcess::ExitStatus exit_status) {
                     const QString output = QString::fromLocal8Bit(process_->readAll());
                     if (exit_status != QProcess::NormalExit) {
                       finish(fail("apt-get ended abnormally: " + apt_reason(output)));
                     } else if (code == 0) {
                       finish(success());
                     } else if (elevated && (code == kPkexecDismissed || code == kPkexecNotAuthorized)) {
                       const std::string reason = code == kPkexecNotAuthorized ? apt_reason(output) : std::string();
                       finish(fail(std::string(kAdministratorRefused) + (reason.empty() ? "" : " (" + reason + ")")));
                     } else {
                       finish(fail("apt-get could not install the update (exit code " + std::to_string(code) +
                                   "): " + apt_reason(output)));
                     }
                   });
  process_->start();
}

void DebianPackageInstaller::finish(Status status) {
  // Called from the process's own signal: it is deleted once that returns.
  process_->disconnect();
  process_->deleteLater();
  process_ = nullptr;
  folder_.reset();
  // The members are cleared before the call, so `done` may start the next install at once without
  // being told that one is under way.
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(status));
}

}  // namespace velkor::update
