#pragma once
// Puts a downloaded release, whose signature has been checked, in place of
// the running version.
#include <QByteArray>
#include <functional>

#include "base/result.h"
#include "update/update_manifest.h"

namespace velkor::update {

class ReleaseInstaller {
 public:
  ReleaseInstaller() = default;
  ReleaseInstaller(const ReleaseInstaller&) = delete;
  ReleaseInstaller& operator=(const ReleaseInstaller&) = delete;
  virtual ~ReleaseInstaller() = default;

  // Which build of the release this installer takes from the manifest.
  virtual ReleaseKind kind() const = 0;

  // Installs `release` and calls `done` exactly once, at once or later from
  // the event loop. On failure the running version stays installed.
  virtual void install(const QByteArray& release, std::function<void(Status)> done) = 0;
};

}  // namespace velkor::update
