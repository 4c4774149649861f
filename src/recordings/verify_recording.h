#pragma once
// Whether a record's clip file is still the one that was filed: its SHA-256
// now against the one stored at filing.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "history/locked_history.h"

namespace velkor {

enum class ClipCheck { Matches, Changed, Missing, NoStoredHash };

inline constexpr const char* kNoSuchRecordMessage = "ไม่พบรายการนี้ในประวัติ";

// "matches", "changed", "missing", "no_stored_hash".
const char* clip_check_name(ClipCheck check);

// The history lock is held only to read the row; the file is hashed after.
// A clip that exists but cannot be read fails with the system's text.
Result<ClipCheck> verify_recording(LockedHistory& history, std::int64_t id);

}  // namespace velkor
