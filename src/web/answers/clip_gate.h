#pragma once
// Which file the web view may send for a row's clip. The clip is found by
// the station's own lookup (its file, else the archived copy), and hashed
// against the SHA-256 stored when it was filed before it is sent the first
// time; the verdict is kept while the file keeps its size and modification
// time, so the range requests of a playing video do not hash it again.
// A changed clip, and a clip of another station with no stored SHA-256 to
// check it against, are never sent. The row is looked up with one of the
// program's history readers; the hash runs after the reader is given back,
// so that searches never wait for a clip being checked.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "recordings/clip_source.h"

namespace velkor {

struct AppState;

struct ClipRefusal {
  int http_status;
  std::string message;
};

struct ServableClip {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  const char* source = "local";
};

// A file's size and modification time, as the verdict cache compares them.
struct FileStamp {
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// What the history says of a row's clip and where it may be found.
struct ClipLookup {
  std::string key;  // station and row
  ClipFacts facts;
  ClipPlaces places;
};

class ClipGate {
 public:
  // The row's facts and places, or why it is refused; `state` is any of the
  // program's readers of the data directory.
  static std::variant<ClipLookup, ClipRefusal> look_up(AppState& state, const std::string& station_id, std::int64_t id);
  // The checked file of the row, or why it is refused; needs no reader.
  std::variant<ServableClip, ClipRefusal> open(const ClipLookup& row);

 private:
  struct Verdict {
    std::string sha256;  // what the row stored
    ServableClip clip;
  };
  std::shared_ptr<std::mutex> row_mutex(const std::string& key);

  std::mutex mutex_;
  std::map<std::string, Verdict> verdicts_;
  std::map<std::string, std::shared_ptr<std::mutex>> row_mutexes_;
};

}  // namespace velkor
