/*
 * Turns the build configuration into the values an Updater needs: the channel and the installer
 * for this copy of the program. An unusable address surfaces as the failure of the channel, before
 * any request is made.
 */
#include "update/update_channel.h"

#include <QCoreApplication>

#include "base/utf8_path.h"
#include "update/executable_installer.h"
#include "update/package_installer.h"
#include "update/package_ownership.h"
#include "update/update_endpoint.h"
#include "velkor_build_config.h"

namespace velkor::update {

bool updates_active() { return build::kUpdaterActive; }

Result<UpdateChannel> release_update_channel() { return release_update_channel(build::kUpdaterHost); }

Result<UpdateChannel> release_update_channel(std::string_view address) {
  auto endpoint = update_endpoint(address, build::kUpdaterPath);
  if (!endpoint) return endpoint.failure();
  return UpdateChannel{std::move(*endpoint), build::kUpdaterPublicKey, build::kUpdaterTarget, build::kVersion};
}

std::filesystem::path running_executable() {
  return utf8_to_path(QCoreApplication::applicationFilePath().toStdString());
}

std::unique_ptr<ReleaseInstaller> release_installer(const std::filesystem::path& executable) {
  // Ownership is asked of dpkg on each call. When it cannot answer, the choice falls to replacing
  // the executable file itself.
  if (installed_by_debian_package(executable, build::kPackageName)) return std::make_unique<DebianPackageInstaller>();
  return std::make_unique<ExecutableInstaller>(executable);
}

}  // namespace velkor::update
