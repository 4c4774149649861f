#pragma once
// The RFC 3161 time-stamps of filed clips, kept in history.db beside the
// records: every row filed with a SHA-256 is queued by a trigger in the same
// statement that files it, waits (with its own back-off) until an authority
// has answered with a token that verifies, and then keeps that token, the
// authority's time and the station's own clock at that moment.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velkor {

class HistoryDb;

Status create_timestamp_queue_schema(HistoryDb& db);

struct TimestampJob {
  std::int64_t record_id = 0;
  std::string sha256;
  std::int64_t attempts = 0;
};

// The oldest waiting clip whose next try is due at `now_s` (Unix seconds).
Result<std::optional<TimestampJob>> next_timestamp_job(HistoryDb& db, std::int64_t now_s);

struct ClipStamp {
  std::string authority;      // the signer's name
  std::string authority_url;  // the address that answered
  std::string token;          // the TimeStampResp, DER
  std::string chain_pem;      // the signer's certificate up to its root
  std::string stamped_at;     // the token's time, RFC 3339 UTC
  std::int64_t stamped_unix = 0;
  std::string station_at;             // the station's clock when the token came, RFC 3339 local
  std::int64_t clock_offset_sec = 0;  // station's clock minus the token's time
};

Status mark_stamped(HistoryDb& db, std::int64_t record_id, const ClipStamp& stamp);
Status mark_timestamp_retry(HistoryDb& db, std::int64_t record_id, const std::string& error, std::int64_t next_try_s);
// The newest clip waiting or ever queued for a stamp (0: none).
Result<std::int64_t> newest_queued_clip(HistoryDb& db);
// Filed while no authority was set: such clips, up to `up_to_record_id`,
// are not stamped later. A clip filed after a pass read the settings is
// left for the next pass, which sees the settings it was filed under.
Status set_aside_unstamped(HistoryDb& db, std::int64_t up_to_record_id);
// Every waiting clip is due at once (the settings changed).
Status retry_timestamps_now(HistoryDb& db);

// What the history knows of one row's time-stamp.
struct TimestampState {
  enum class Kind { None, Waiting, Stamped } kind = Kind::None;
  std::string last_error;  // Waiting: why the last try failed
  std::int64_t attempts = 0;
  ClipStamp stamp;  // Stamped
};
Result<TimestampState> timestamp_of(HistoryDb& db, std::int64_t record_id);

struct TimestampCounts {
  std::int64_t waiting = 0;
  std::int64_t stamped = 0;
  std::string last_error;  // of the oldest waiting clip that failed
  // The most recent stamp's comparison of the two clocks.
  std::optional<std::int64_t> latest_offset_sec;
  std::string latest_station_at;
  std::string latest_stamped_at;
};
Result<TimestampCounts> timestamp_counts(HistoryDb& db);

// Token times the shared server does not hold yet: (record id, RFC 3339 UTC).
Result<std::vector<std::pair<std::int64_t, std::optional<std::string>>>> unsent_stamp_times(HistoryDb& db, int limit);
Status mark_stamp_times_sent(HistoryDb& db, const std::vector<std::int64_t>& record_ids);

}  // namespace velkor
