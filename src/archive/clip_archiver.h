#pragma once
// Copies this station's filed clips into the archive folder on a thread of
// its own, at a low priority and a bounded pace, so a recording or a save
// never waits for it. Clips wait in history.db's queue while the folder is
// away, full or read-only and are tried again with growing pauses; the
// archive's own retention removes copies older than its number of days.
// A clip is never deleted here from the save folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "archive/archive_copy.h"
#include "base/worker_loop.h"
#include "platform/clock.h"

namespace velkor {

class LockedHistory;

struct ArchiveStatus {
  bool configured = false;  // an archive folder is set
  bool reachable = false;   // the last pass found the folder
  std::int64_t waiting = 0;
  std::int64_t archived = 0;
  std::int64_t given_up = 0;
  std::string error;  // why the last try failed, if it did
};

// {configured, reachable, waiting, archived, given_up, error}
nlohmann::ordered_json archive_status_to_json(const ArchiveStatus& s);

class ClipArchiver {
 public:
  // `archived` is called after each copy that counted (the shared history
  // sends its path).
  ClipArchiver(LockedHistory& db, std::filesystem::path data_dir, const Clock& clock,
               std::function<void()> archived = {});
  ~ClipArchiver();
  ClipArchiver(const ClipArchiver&) = delete;
  ClipArchiver& operator=(const ClipArchiver&) = delete;

  void start();
  // A pass now, with every waiting clip due at once (the settings changed).
  void retry_now();
  // Waits for a pass that starts after this call; true when it left no clip
  // waiting (or no archive is set).
  bool flush(std::chrono::milliseconds limit);
  ArchiveStatus status();

  // Copies go no faster than this (default: kDefaultPace).
  void set_pace(ArchiveCopyPace pace);
  // A 10-minute clip at 3 Mbit/s (225 MB) is copied and read back in about
  // 25 s: far less than the recordings that follow it take.
  static constexpr std::int64_t kDefaultBytesPerSecond = 20LL << 20;

 private:
  struct Pass {
    bool configured = false;
    bool reachable = false;
    bool left_waiting = false;
    std::string error;
  };
  WorkerLoop::PassEnd run_pass();
  Pass archive_pass();
  void apply_retention(const std::filesystem::path& root, std::int64_t days);

  LockedHistory& db_;
  std::filesystem::path data_dir_;
  const Clock& clock_;
  std::function<void()> archived_;

  std::mutex mutex_;  // guards what the status and the settings calls share with the pass
  bool retry_all_ = false;
  bool passed_ = false;  // a pass has ended since the start
  Pass last_;
  ArchiveCopyPace pace_{kDefaultBytesPerSecond};
  std::chrono::steady_clock::time_point retention_due_{};  // archiver thread only

  WorkerLoop loop_;  // last: its thread stops before the members above go
};

}  // namespace velkor
