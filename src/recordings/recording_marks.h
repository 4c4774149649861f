#pragma once
// What the page saw of the recording camera while it recorded, kept with the
// clip's row: a camera that went away, a picture that went black or stood
// still.
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "history/record.h"

namespace velkor {

struct RecordingMarks {
  bool cut_short = false;
  std::int64_t bad_picture_sec = 0;
};

// The marks as the page sends them; a caller that sends none records none.
// Fails on a negative number of seconds.
Result<RecordingMarks> recording_marks(std::optional<bool> cut_short, std::optional<std::int64_t> bad_picture_sec);

inline void apply_marks(RecordFields& row, const RecordingMarks& marks) {
  row.cut_short = marks.cut_short;
  row.bad_picture_sec = marks.bad_picture_sec;
}

}  // namespace velkor
