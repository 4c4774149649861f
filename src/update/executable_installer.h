#pragma once
// The install of a program that was not installed by a package: the new
// executable replaces the running one's file in one rename.
#include <filesystem>

#include "update/release_installer.h"

namespace velkor::update {

class ExecutableInstaller final : public ReleaseInstaller {
 public:
  explicit ExecutableInstaller(std::filesystem::path executable) : executable_(std::move(executable)) {}

  ReleaseKind kind() const override { return ReleaseKind::Executable; }
  void install(const QByteArray& release, std::function<void(Status)> done) override;

 private:
  std::filesystem::path executable_;
};

}  // namespace velkor::update
