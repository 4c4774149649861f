#pragma once
// Converting a received clip into an MP4 (H.264 + AAC, index at the front)
// with the outside program ffmpeg: a clip that already holds H.264 only
// changes its container (the picture is copied as it is, no second
// encoding); any other is encoded with libx264.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace velkor {

// Where ffmpeg is looked for, in order: a program the user placed in the
// application data directory, then the bare name looked up like any outside
// program (folder of the executable, PATH) when it is started.
std::vector<std::filesystem::path> ffmpeg_candidates(const std::filesystem::path& data_dir);

// The argument list handed to ffmpeg to encode the picture anew.
std::vector<std::string> transcode_arguments(const std::filesystem::path& input, const std::filesystem::path& output);
// The argument list that copies an H.264 picture into the MP4 (the sound, if
// any, becomes AAC).
std::vector<std::string> remux_arguments(const std::filesystem::path& input, const std::filesystem::path& output);

// Tries each candidate until one exits with 0. Fails with the last attempt's
// error text ("ไม่พบ ffmpeg" when there was no candidate at all). Blocks until
// ffmpeg has ended; no time limit.
Status transcode_to_mp4(const std::filesystem::path& input, const std::filesystem::path& output,
                        const std::filesystem::path& data_dir);
// The same with remux_arguments.
Status remux_to_mp4(const std::filesystem::path& input, const std::filesystem::path& output,
                    const std::filesystem::path& data_dir);

}  // namespace velkor
