#pragma once
// Helpers for the recording-file tests: environment overrides, running
// shell tools (ffmpeg, ffprobe, python) and making small real clips.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sodium.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace velkor::testing {

// Sets an environment variable for the life of the guard.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Runs a shell command and answers its standard output; exit status in *rc.
inline std::string capture(const std::string& command, int* rc = nullptr) {
  std::string out;
  // The tools are found whatever PATH the test has set for the code under test.
  const std::string full = "PATH=/usr/bin:/bin:\"$PATH\"; " + command;
  FILE* p = ::popen(full.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  if (rc != nullptr) *rc = status;
  return out;
}

// A WebM made the way a browser's recorder makes it: millisecond time base,
// slightly irregular frame times, and no declared frame rate (ffprobe shows
// avg_frame_rate 0/0), 30 frames a second for `seconds`.
inline std::filesystem::path make_browser_like_webm(const std::filesystem::path& dir, int seconds) {
  const auto out = dir / "browser-like.webm";
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=30 -t " +
                          std::to_string(seconds) +
                          " -vf \"settb=1/1000,setpts='(N/30+0.007*sin(N*1.7))/TB'\" -vsync passthrough -r 1000"
                          " -c:v libvpx -b:v 200k -an " +
                          shell_quote(out.string());
  int rc = 0;
  capture(cmd + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << cmd;
  return out;
}

// What a web view that records H.264 sends: Matroska with Opus sound.
inline std::filesystem::path make_browser_like_h264_matroska(const std::filesystem::path& dir, int seconds) {
  const auto out = dir / "browser-like.mkv";
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi"
      " -i sine=frequency=440 -t " +
      std::to_string(seconds) + " -c:v libx264 -profile:v baseline -pix_fmt yuv420p -c:a libopus " +
      shell_quote(out.string());
  int rc = 0;
  capture(cmd + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << cmd;
  return out;
}

struct VideoFacts {
  std::string codec;
  long frames = -1;
};

inline VideoFacts probe_video(const std::filesystem::path& file) {
  const std::string out = capture(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,nb_read_frames -of json " +
      shell_quote(file.string()));
  VideoFacts facts;
  const auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded() || !j.contains("streams") || j["streams"].empty()) return facts;
  facts.codec = j["streams"][0].value("codec_name", "");
  facts.frames = std::stol(j["streams"][0].value("nb_read_frames", "-1"));
  return facts;
}

// A recording piece as append_recording takes it.
inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

inline std::string byte_array_json(const std::string& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

}  // namespace velkor::testing
