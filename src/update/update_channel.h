#pragma once
// The update channel and install target of this build, from the build
// configuration and the running process.
#include "update/updater.h"

namespace velkor::update {

// https:// + the configured host + path, the configured public key and
// platform key, and this build's version.
UpdateChannel release_update_channel();

// The running executable and its arguments (without the program name).
// Needs the QCoreApplication to exist.
InstallTarget running_install_target();

}  // namespace velkor::update
