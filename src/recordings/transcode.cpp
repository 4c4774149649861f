#include "recordings/transcode.h"

#include "base/utf8_path.h"
#include "platform/process_launcher.h"

namespace velkor {

std::vector<std::filesystem::path> ffmpeg_candidates(const std::filesystem::path& data_dir) {
  std::vector<std::filesystem::path> out;
#ifdef _WIN32
  out.push_back(data_dir.empty() ? std::filesystem::path("ffmpeg.exe") : data_dir / "ffmpeg.exe");
  out.emplace_back("ffmpeg.exe");
  out.emplace_back("ffmpeg");  // the lookup adds ".exe"
#else
  out.push_back(data_dir.empty() ? std::filesystem::path("ffmpeg") : data_dir / "ffmpeg");
  out.emplace_back("ffmpeg");
#endif
  return out;
}

std::vector<std::string> transcode_arguments(const std::filesystem::path& input, const std::filesystem::path& output) {
  return {
      "-y",
      "-i",
      path_to_utf8(input),
      "-c:v",
      "libx264",
      "-preset",
      "veryfast",
      "-crf",
      "23",
      "-pix_fmt",
      "yuv420p",
      "-movflags",
      "+faststart",
      "-c:a",
      "aac",
      // A browser's recorder writes WebM without a declared frame rate; without
      // this ffmpeg assumes 1000 fps and duplicates frames to fill them, which
      // multiplies the frame count and the encoding time. Keep the source's
      // own frame timing instead (accepted by ffmpeg 4.x to 7.x).
      "-vsync",
      "vfr",
      path_to_utf8(output),
  };
}

std::vector<std::string> remux_arguments(const std::filesystem::path& input, const std::filesystem::path& output) {
  return {
      "-y",        "-i",         path_to_utf8(input),  "-map", "0:v:0", "-map", "0:a:0?", "-c:v", "copy", "-c:a", "aac",
      "-movflags", "+faststart", path_to_utf8(output),
  };
}

namespace {

Status run_ffmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& data_dir) {
  std::string last_error = "ไม่พบ ffmpeg";
  for (const auto& candidate : ffmpeg_candidates(data_dir)) {
    // The conversion can wait; the next recording and the web view cannot.
    auto run = run_process(candidate, arguments, ProcessPriority::Background);
    if (!run) {
      last_error = run.error();
      continue;
    }
    if (run->exit_code == 0) return success();
    last_error = utf8_lossy(run->standard_error);
  }
  return fail(last_error);
}

}  // namespace

Status transcode_to_mp4(const std::filesystem::path& input, const std::filesystem::path& output,
                        const std::filesystem::path& data_dir) {
  return run_ffmpeg(transcode_arguments(input, output), data_dir);
}

Status remux_to_mp4(const std::filesystem::path& input, const std::filesystem::path& output,
                    const std::filesystem::path& data_dir) {
  return run_ffmpeg(remux_arguments(input, output), data_dir);
}

}  // namespace velkor
