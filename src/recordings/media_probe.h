#pragma once
// What a recorded file holds, read from its own container timestamps: a
// journal cut short by a crash is read up to its last whole packet.
#include <cstdint>
#include <filesystem>

namespace velkor {

struct MediaProbe {
  bool playable = false;      // at least one video key frame could be read
  double duration_sec = 0.0;  // from the first to the end of the last video packet
};

MediaProbe probe_recording(const std::filesystem::path& file);

// A filed clip's length in whole seconds, as its container says or else as
// its packets' timestamps say; `fallback` when the file holds no readable
// video.
std::int64_t filed_clip_seconds(const std::filesystem::path& file, std::int64_t fallback);

// True when the file's first video stream is H.264, as the container
// declares it (nothing is decoded): such a clip is filed as MP4 by copying
// its picture.
bool holds_h264_video(const std::filesystem::path& file);

}  // namespace velkor
