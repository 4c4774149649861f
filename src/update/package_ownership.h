#pragma once
// Whether a file was installed by a Debian package, from dpkg's own record.
#include <filesystem>
#include <string_view>

namespace velkor::update {

// Asks dpkg-query which package installed `file`; false when none did, or
// where dpkg does not exist.
bool installed_by_debian_package(const std::filesystem::path& file, std::string_view package);

}  // namespace velkor::update
