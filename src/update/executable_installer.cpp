/*
 * Passes the release bytes to the atomic writer without copying them and reports its status
 * through done before install() returns.
 */
#include "update/executable_installer.h"

#include <string_view>

#include "platform/atomic_file.h"

namespace velkor::update {

void ExecutableInstaller::install(const QByteArray& release, std::function<void(Status)> done) {
  done(write_file_atomically(
      executable_, std::string_view(release.constData(), static_cast<std::size_t>(release.size())), FileKind::Program));
}

}  // namespace velkor::update
