#pragma once
// Sends each filed clip's SHA-256 to the configured time-stamping
// authorities on a thread of its own and keeps the token that comes back,
// so a recording or a save never waits for the network. Clips wait in
// history.db's queue while the authorities are away and are tried again
// with growing pauses. Each token's time is compared with the station's
// clock when it arrives: the Record screen warns when they differ by more
// than kClockToleranceSec.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/worker_loop.h"
#include "history/queues/timestamp_queue.h"
#include "platform/clock.h"
#include "recordings/http_post.h"

namespace velkor {

class LockedHistory;

inline constexpr std::int64_t kClockToleranceSec = 120;

// The authorities of the settings text: addresses separated by blanks or
// line breaks. Anything but an http:// or https:// address fails.
Result<std::vector<std::string>> parse_timestamp_authorities(const std::string& text);

struct TimestampStatus {
  bool configured = false;
  std::int64_t waiting = 0;
  std::int64_t stamped = 0;
  std::string error;  // why the last try failed, if it did
  // The newest stamp's station clock minus its token's time.
  std::optional<std::int64_t> clock_offset_sec;
  std::string station_at;
  std::string stamped_at;
};

// {configured, waiting, stamped, error, clock_offset_sec (or null),
//  clock_wrong, station_at, stamped_at}
nlohmann::ordered_json timestamp_status_to_json(const TimestampStatus& s);

// One clip's stamp as the History's check shows it: {state: "stamped",
// authority, stamped_at, station_at, clock_offset_sec}, {state: "waiting",
// error} or {state: "none"}.
nlohmann::ordered_json timestamp_state_to_json(const TimestampState& s);

class ClipStamper {
 public:
  // `stamped` is called after each token kept (the shared history sends its time).
  ClipStamper(LockedHistory& db, std::filesystem::path settings_path, const Clock& clock,
              std::function<void()> stamped = {});
  ~ClipStamper();
  ClipStamper(const ClipStamper&) = delete;
  ClipStamper& operator=(const ClipStamper&) = delete;

  // The HTTP client; set before start().
  void set_transport(HttpPost post);
  void start();
  // A clip was filed.
  void nudge();
  // A pass now with every waiting clip due at once (the settings changed).
  void retry_now();
  // Waits for a pass that starts after this call; true when it left no
  // clip waiting.
  bool flush(std::chrono::milliseconds limit);
  // Lets the running pass end; before the connection closes.
  void stop();
  TimestampStatus status();

 private:
  WorkerLoop::PassEnd pass();
  // One clip against each authority in turn; the error of the last one
  // when none gave a token that verifies.
  Status stamp_one(std::int64_t record_id, const std::string& sha256, const std::vector<std::string>& authorities,
                   const std::string& ca_file);

  LockedHistory& db_;
  std::filesystem::path settings_path_;
  const Clock& clock_;
  std::function<void()> stamped_;
  HttpPost post_;

  std::mutex mutex_;
  // Every waiting clip is due again at the next pass's start: a pass that
  // was under way when this was asked may still put a failed clip off.
  bool retry_all_ = false;
  std::string pass_error_;  // the last pass's configuration error
  // Last: stopped before anything its passes use goes.
  WorkerLoop loop_;
};

}  // namespace velkor
