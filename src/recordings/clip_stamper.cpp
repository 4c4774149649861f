/*
 * Takes queued clips one at a time, asks the authorities in turn for a token over the clip's
 * SHA-256 and stores the first answer that verifies. pass() decides what is due and what a failure
 * does to the queue, while stamp_one() handles one clip. The history is locked in short blocks and
 * released before a request goes out, so a slow authority does not hold up its other users. mutex_
 * guards only retry_all_ and pass_error_, which the loop shares with retry_now() and status().
 */
#include "recordings/clip_stamper.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>

#include "evidence/timestamp_token.h"
#include "history/locked_history.h"
#include "history/queues/timestamp_queue.h"
#include "platform/thread_priority.h"
#include "settings/settings_file.h"

namespace velkor {
namespace {

// New clips are looked for this often besides the nudge of each filing; a
// failed try waits longer each time, up to five minutes (the pass, and
// each clip for its own next try).
constexpr WorkerLoop::Timing kTiming{std::chrono::seconds(2), {std::chrono::seconds(2), std::chrono::minutes(5)}};
// Passed with each request, not per clip: with three authorities one clip may be given 90 seconds
// in all.
constexpr auto kAnswerLimit = std::chrono::seconds(30);
constexpr const char* kQueryType = "application/timestamp-query";

std::int64_t unix_seconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool starts_with_scheme(const std::string& address, const std::string& scheme) {
  if (address.size() <= scheme.size()) return false;
  return std::equal(scheme.begin(), scheme.end(), address.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

// One bad word fails the whole list. Blank text gives an empty list, which pass() and status()
// take as no authority set. The order is kept, and stamp_one() tries the addresses in it.
Result<std::vector<std::string>> parse_timestamp_authorities(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> out;
  for (std::string address; words >> address;) {
    if (!starts_with_scheme(address, "http://") && !starts_with_scheme(address, "https://")) {
      return fail("not an http:// or https:// address of a time-stamping authority: " + address);
    }
    out.push_back(address);
  }
  return out;
}

nlohmann::ordered_json timestamp_status_to_json(const TimestampStatus& s) {
  // Either direction counts: offsets of 121 and -121 are wrong, 120 is not, and without any stamp
  // the clock is not called wrong.
  const bool wrong = s.clock_offset_sec && std::llabs(*s.clock_offset_sec) > kClockToleranceSec;
  return {{"configured", s.configured},
          {"waiting", s.waiting},
          {"stamped", s.stamped},
          {"error", s.error},
          {"clock_offset_sec", s.clock_offset_sec ? nlohmann::ordered_json(*s.clock_offset_sec) : nullptr},
          {"clock_wrong", wrong},
          {"station_at", s.station_at},
          {"stamped_at", s.stamped_at}};
}

nlohmann::ordered_json timestamp_state_to_json(const TimestampState& s) {
  switch (s.kind) {
    case TimestampState::Kind::Stamped:
      return {{"state", "stamped"},
              {"authority", s.stamp.authority},
              {"stamped_at", s.stamp.stamped_at},
              {"station_at", s.stamp.station_at},
              {"clock_offset_sec", s.stamp.clock_offset_sec}};
    case TimestampState::Kind::Waiting: return {{"state", "waiting"}, {"error", s.last_error}};
    case TimestampState::Kind::None: break;
  }
  return {{"state", "none"}};
}

ClipStamper::ClipStamper(LockedHistory& db, std::filesystem::path settings_path, const Clock& clock,
                         std::function<void()> stamped)
    : db_(db),
      settings_path_(std::move(settings_path)),
      clock_(clock),
      stamped_(std::move(stamped)),
      loop_([this] { return pass(); }, kTiming, lower_this_thread_priority) {}

ClipStamper::~ClipStamper() { stop(); }

void ClipStamper::set_transport(HttpPost post) { post_ = std::move(post); }

void ClipStamper::start() { loop_.start(); }

void ClipStamper::stop() { loop_.stop(); }

void ClipStamper::nudge() { loop_.nudge(); }

void ClipStamper::retry_now() {
  {
    std::lock_guard lk(mutex_);
    retry_all_ = true;
  }
  // Nudged after the flag is set, so the pass this wakes finds it.
  loop_.nudge();
}

bool ClipStamper::flush(std::chrono::milliseconds limit) { return loop_.flush(limit); }

WorkerLoop::PassEnd ClipStamper::pass() {
  using PassEnd = WorkerLoop::PassEnd;
  bool retry_all = false;
  {
    std::lock_guard lk(mutex_);
    // Read and cleared in one locked step: a request that comes later in this pass stays set for
    // the next one.
    retry_all = std::exchange(retry_all_, false);
  }
  if (retry_all) {
    auto db = db_.lock();
    (void)retry_timestamps_now(*db);  // at worst the clips wait out their pause
  }
  // The clips filed before the settings are read: only those can have been
  // filed under the settings this pass sees.
  auto filed_before = [&] {
    auto db = db_.lock();
    return newest_queued_clip(*db);
  }();
  if (!filed_before) return PassEnd::Failed;
  const AppSettings settings = load_app_settings(settings_path_);
  auto authorities = parse_timestamp_authorities(settings.timestampAuthorities);
  {
    std::lock_guard lk(mutex_);
    // Good settings clear the error an earlier pass left here.
    pass_error_ = authorities ? std::string() : authorities.error();
  }
  if (!authorities) return PassEnd::Failed;
  if (authorities->empty()) {
    // Clips filed while no authority is set are not stamped later on.
    auto db = db_.lock();
    // Goes no further than the clip noted above. One filed since then may belong to settings that
    // do name an authority, so it stays queued.
    return set_aside_unstamped(*db, *filed_before) ? PassEnd::Done : PassEnd::Failed;
  }
  if (!post_) {
    std::lock_guard lk(mutex_);
    pass_error_ = "no HTTP client in this program: clips are time-stamped by the app only";
    return PassEnd::Blocked;
  }
  while (!loop_.stopping()) {
    auto job = [&] {
      auto db = db_.lock();
      // The clock is read again for each job, so a clip whose pause ends during this pass is still
      // taken by it.
      return next_timestamp_job(*db, unix_seconds(clock_.now()));
    }();
    if (!job) return PassEnd::Failed;
    // Nothing is due now; clips still in their pause are counted below and make the pass end as
    // Pending.
    if (!*job) break;
    // Called without the history lock, because stamp_one() takes it itself to store the token.
    Status stamped = stamp_one((*job)->record_id, (*job)->sha256, *authorities, settings.timestampCaFile);
    if (!stamped) {
      // This clip's own next try, after as long a pause as a pass would wait.
      const auto pause = std::chrono::duration_cast<std::chrono::seconds>(kTiming.backoff.after((*job)->attempts + 1));
      auto db = db_.lock();
      (void)mark_timestamp_retry(*db, (*job)->record_id, stamped.error(), unix_seconds(clock_.now()) + pause.count());
      // The authorities are away or refusing: the rest wait too.
      return PassEnd::Failed;
    }
  }
  auto db = db_.lock();
  auto counts = timestamp_counts(*db);
  if (!counts) return PassEnd::Failed;
  return counts->waiting > 0 ? PassEnd::Pending : PassEnd::Done;
}

Status ClipStamper::stamp_one(std::int64_t record_id, const std::string& sha256,
                              const std::vector<std::string>& authorities, const std::string& ca_file) {
  // One request serves every authority, and each reply is verified against it.
  auto request = make_timestamp_request(sha256);
  if (!request) return request.failure();
  std::string error;
  for (const std::string& url : authorities) {
    auto answer = post_(HttpPostRequest{url, kQueryType, request->der, kAnswerLimit});
    // The station's clock when the answer came, against the token's time.
    const TimePoint arrived = clock_.now();
    if (!answer) {
      error = url + ": " + answer.error();
      continue;
    }
    auto token = verify_timestamp_reply(*answer, *request, TimestampTrust{ca_file});
    if (!token) {
      error = url + ": " + token.error();
      continue;
    }
    const auto local = to_local_time(arrived);
    // The offset is positive when the station's clock is ahead: an answer arriving at 1000 with a
    // token time of 940 gives 60. If the local time cannot be worked out, station_at stays empty
    // and the stamp is kept all the same.
    ClipStamp stamp{token->authority,
                    url,
                    std::move(token->reply_der),
                    std::move(token->chain_pem),
                    token->time_utc,
                    token->unix_seconds,
                    local ? rfc3339_local(*local) : std::string(),
                    unix_seconds(arrived) - token->unix_seconds};
    Status kept = [&] {
      auto db = db_.lock();
      return mark_stamped(*db, record_id, stamp);
    }();
    // Runs after the history lock is released, so the callback does not run under it.
    if (kept && stamped_) stamped_();
    // A token that could not be stored ends the attempt without trying the next authority; pass()
    // then puts the clip off like any other failure.
    return kept;
  }
  return fail(error);
}

TimestampStatus ClipStamper::status() {
  TimestampStatus s;
  const AppSettings settings = load_app_settings(settings_path_);
  auto authorities = parse_timestamp_authorities(settings.timestampAuthorities);
  // Settings that do not parse count as configured, otherwise their error would be cleared below
  // and nobody would see it.
  s.configured = !authorities || !authorities->empty();
  {
    auto db = db_.lock();
    if (auto counts = timestamp_counts(*db)) {
      s.waiting = counts->waiting;
      s.stamped = counts->stamped;
      s.error = counts->last_error;
      s.clock_offset_sec = counts->latest_offset_sec;
      s.station_at = counts->latest_station_at;
      s.stamped_at = counts->latest_stamped_at;
    } else {
      s.error = counts.error();
    }
  }
  std::lock_guard lk(mutex_);
  // A configuration error outranks the queue's last one, since it holds up every clip.
  if (!pass_error_.empty()) s.error = pass_error_;
  if (!s.configured) s.error.clear();
  return s;
}

}  // namespace velkor
