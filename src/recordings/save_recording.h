#pragma once
// The intake of one finished clip: temporary file, day folder, MP4 when
// ffmpeg can make one, the history row.
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "history/record.h"
#include "recordings/recording_marks.h"

namespace velkor {

struct RecordingContext;

struct ClipToSave {
  std::string order_no;
  std::span<const std::uint8_t> bytes;
  std::string ext;  // without the dot, as the recorder chose it
  std::int64_t duration_sec = 0;
  std::string scan_method;
  std::string operator_name;
  RecordingMarks marks;
};

inline constexpr const char* kSaveDirNotSetMessage = "ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ";

// The extension becomes part of two file names, so only 1 to 16 ASCII
// letters and digits are accepted: nothing else can add a folder level or
// leave the target folder.
bool is_acceptable_extension(const std::string& ext);
// The error that refuses any other extension.
std::string invalid_extension_message(const std::string& ext);

// Answers the inserted Record. On failure nothing of the clip is lost that
// had been written: see the error texts and what remains in each step.
Result<Record> save_recording(const RecordingContext& context, const ClipToSave& clip);

}  // namespace velkor
