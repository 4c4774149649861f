/*
 * Turns the page's optional camera observations into plain marks: an absent value becomes false or
 * 0, and a negative number of seconds is refused.
 */
#include "recordings/recording_marks.h"

#include <string>

namespace velkor {

Result<RecordingMarks> recording_marks(std::optional<bool> cut_short, std::optional<std::int64_t> bad_picture_sec) {
  RecordingMarks marks;
  marks.cut_short = cut_short.value_or(false);
  marks.bad_picture_sec = bad_picture_sec.value_or(0);
  if (marks.bad_picture_sec < 0) {
    return fail("invalid value: badPictureSec " + std::to_string(marks.bad_picture_sec) + ", expected 0 or more");
  }
  return marks;
}

}  // namespace velkor
