#pragma once
// The install of an update for a program installed from its Debian package:
// the package is handed to apt-get, run with the administrator's rights that
// PolicyKit's pkexec asks the user for (or directly when the app already
// runs as root). A refused or cancelled password installs nothing and leaves
// the update to be tried again.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "update/release_installer.h"

namespace velkor::update {

// How the package manager is started.
struct PackageInstallCommand {
  // Put before apt-get to run it as the administrator (pkexec); empty when
  // this process already is the administrator.
  QStringList elevation;
  QString apt_get = QStringLiteral("/usr/bin/apt-get");
};

// pkexec, unless this process runs as root.
PackageInstallCommand system_package_install_command();

// The failure's text when the administrator's password was refused or its
// dialog cancelled.
extern const char* const kAdministratorRefused;

class DebianPackageInstaller final : public ReleaseInstaller {
 public:
  explicit DebianPackageInstaller(PackageInstallCommand command = system_package_install_command());
  ~DebianPackageInstaller() override;

  ReleaseKind kind() const override { return ReleaseKind::DebianPackage; }
  // The package is written to a private temporary folder and installed with
  // `apt-get install`; `done` is called when apt-get has ended.
  void install(const QByteArray& release, std::function<void(Status)> done) override;

 private:
  void finish(Status status);

  PackageInstallCommand command_;
  std::unique_ptr<QTemporaryDir> folder_;  // holds the package while it installs
  QProcess* process_ = nullptr;            // the install under way
  std::function<void(Status)> done_;
};

}  // namespace velkor::update
