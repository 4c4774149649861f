#pragma once
// The time-stamps an evidence ZIP carries beside its clips: each clip's
// token as timestamps/<clip entry>.tsr, the certificate chain of each
// authority that signed one, and a note in Thai and English with the
// `openssl ts -verify` command that checks each clip against its token.
#include <map>
#include <string>
#include <vector>

#include "history/queues/timestamp_queue.h"

namespace velkor {

inline constexpr const char* kTimestampNoteEntryName = "timestamps/verify-timestamps.txt";

struct ZipTextEntry {
  std::string name;
  std::string bytes;
};

class EvidenceTimestamps {
 public:
  // The token of the clip packed as `clip_entry`.
  void add(const std::string& clip_entry, const ClipStamp& stamp);
  bool empty() const { return clips_.empty(); }
  // The tokens, the chains and the note, in that order.
  std::vector<ZipTextEntry> entries() const;

 private:
  struct Clip {
    std::string entry;
    std::string token;
    std::string chain_entry;
    std::string authority;
    std::string stamped_at;
  };
  std::vector<Clip> clips_;
  std::map<std::string, std::string> chain_entries_;  // chain PEM -> entry name
};

// `text` quoted for a POSIX shell.
std::string shell_quoted(const std::string& text);

}  // namespace velkor
