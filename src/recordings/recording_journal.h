#pragma once
// The journal of recordings in progress: while the page records, every piece
// the recorder delivers is appended to a file in the application data
// directory and made durable, beside a small description of the row it will
// become. A crash, a killed process or a power cut therefore leaves the clip
// on disk, and the journal is filed at the next chance (recovery).
//
// Layout, in `<data dir>/journals`: `<id>.json` (the description, written
// whole before the first byte of media) and `<id>.<ext>` (the recorder's
// bytes in order). Journals that hold nothing playable are moved to
// `journals/unplayable/`, never deleted.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/journal_file.h"

namespace velkor {

struct JournalMeta {
  std::string order_no;
  std::string scan_method;
  std::string operator_name;
  std::string mime_type;
  std::string ext;                 // the media file's extension, as the recorder chose it
  std::int64_t started_at_ms = 0;  // when the core opened the journal, Unix milliseconds
};

struct JournalEntry {
  std::string id;
  JournalMeta meta;
  std::filesystem::path meta_path;
  std::filesystem::path media_path;
};

// A journal taken for filing: nobody else can append to it or file it
// until this is dropped.
struct HeldJournal {
  // Keeps the journal taken within this process until the very end, after
  // its lock and its files are gone: clips are filed on one thread while a
  // recovery may run on another, and the lock alone leaves a moment between
  // its release and the files' removal. (First: released last.)
  std::shared_ptr<void> claim;
  JournalEntry entry;
  std::unique_ptr<JournalFile> lock;
};

// Ids are made here and come back from the page; only this form is accepted,
// so an id can never name a path outside the folder.
bool is_journal_id(std::string_view id);

class JournalStore {
 public:
  explicit JournalStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  // Writes the description and opens the media file; answers the new id.
  Result<std::string> begin(const JournalMeta& meta, std::int64_t now_ms);
  // Appends one piece and makes it durable. Answers the media's length so far.
  Result<std::uint64_t> append(const std::string& id, std::span<const std::uint8_t> piece);
  // Takes a journal for filing: the open one of this process, or one on disk
  // that nobody holds. Fails when it is unknown or held elsewhere (`busy`).
  Result<HeldJournal> take(const std::string& id, bool* busy = nullptr);
  // Closes every journal this process still has open (the page that wrote
  // them is gone); they stay on disk for recovery.
  void abandon_all();
  bool has_open() const;
  bool is_open(const std::string& id) const;

  // Ids of every journal on disk (open ones included), oldest first.
  std::vector<std::string> ids_on_disk() const;
  // The entry's files are gone for good (its clip and row are in place, or
  // the packer threw it away).
  static void remove(const JournalEntry& entry);
  // Moves every file of the journal aside into `unplayable/`.
  Status set_aside(const std::string& id) const;

 private:
  Result<JournalEntry> read_entry(const std::string& id) const;
  std::filesystem::path meta_path(const std::string& id) const { return folder_ / (id + ".json"); }

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::map<std::string, HeldJournal> open_;
  std::set<std::string> taken_;  // ids held by a HeldJournal of this process
  std::uint64_t counter_ = 0;
};

}  // namespace velkor
