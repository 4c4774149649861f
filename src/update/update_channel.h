#pragma once
// The update channel and install target of this build, from the build
// configuration and the running process.
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "update/release_installer.h"
#include "update/updater.h"

namespace velkor::update {

// Whether this build checks for updates at all (`updater.active`).
bool updates_active();

// The configured address (see update_endpoint), public key and platform key,
// and this build's version. Fails when the configured address is not usable.
Result<UpdateChannel> release_update_channel();
// The same channel with `address` in place of the configured one.
Result<UpdateChannel> release_update_channel(std::string_view address);

// The running executable's file. Needs the QCoreApplication to exist.
std::filesystem::path running_executable();

// How an update of `executable` is installed: through the package manager
// when this build's Debian package installed it, else over the file itself.
std::unique_ptr<ReleaseInstaller> release_installer(const std::filesystem::path& executable);

}  // namespace velkor::update
