/*
 * Keeps each recording in progress as two files in one folder, a JSON description and a media file
 * that grows piece by piece, and lets one taker at a time have a journal. open_ holds the journals
 * that accept pieces, taken_ the ids handed out, and mutex_ guards both. take moves a journal out
 * of open_ or reopens it from disk. Its holder then removes it, sets it aside or just lets go,
 * after which it can be taken again from disk.
 */
#include "recordings/recording_journal.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/utf8_path.h"
#include "evidence/sodium_ready.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/private_folder.h"
#include "platform/whole_file.h"
#include "recordings/save_recording.h"

namespace velkor {
namespace fs = std::filesystem;

namespace {

constexpr int kFormatVersion = 1;

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (sodium_ready()) randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex also writes a closing NUL, so 8 bytes need 17 characters; pop_back drops the
  // NUL and leaves 16.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  hex.pop_back();
  return hex;
}

std::string meta_json(const JournalMeta& m) {
  nlohmann::ordered_json j;
  j["version"] = kFormatVersion;
  j["orderNo"] = m.order_no;
  j["scanMethod"] = m.scan_method;
  j["operator"] = m.operator_name;
  j["mimeType"] = m.mime_type;
  j["ext"] = m.ext;
  j["startedAtMs"] = m.started_at_ms;
  // Invalid UTF-8 from the page is kept as it came rather than refused.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<JournalMeta> parse_meta(const std::string& text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("the journal's description is not JSON");
  JournalMeta m;
  try {
    // at() throws when a key is missing, which refuses the description. value() further down fills
    // in a default for a missing key, but still throws on a value of the wrong type.
    m.order_no = j.at("orderNo").get<std::string>();
    m.scan_method = j.at("scanMethod").get<std::string>();
    m.operator_name = j.at("operator").get<std::string>();
    m.mime_type = j.value("mimeType", std::string());
    m.ext = j.at("ext").get<std::string>();
    m.started_at_ms = j.value("startedAtMs", std::int64_t{0});
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("the journal's description is incomplete: ") + e.what());
  }
  // Checked again on reading, because read_entry joins the extension into the media file's path.
  if (!is_acceptable_extension(m.ext)) return fail("the journal's description names an invalid extension");
  return m;
}

}  // namespace

// Ids from callers become file names, so dots and path separators must not pass. An id made by
// begin fits: 13 digits of milliseconds, a hyphen and 16 hex digits are 30 characters, within the
// limit of 64.
bool is_journal_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}

Result<std::string> JournalStore::begin(const JournalMeta& meta, std::int64_t now_ms) {
  if (!is_acceptable_extension(meta.ext)) return fail(invalid_extension_message(meta.ext));
  if (auto created = create_private_folder(folder_); !created) return created.failure();
  std::error_code ec;

  JournalMeta stored = meta;
  // Replaces any start time the caller set, so that the description and the id carry the same
  // moment.
  stored.started_at_ms = now_ms;
  const std::string id = std::to_string(now_ms) + "-" + random_hex(8);
  JournalEntry entry{id, stored, meta_path(id), folder_ / utf8_to_path(id + "." + meta.ext)};
  // The description first: media without it could not become a row.
  if (auto written = write_file_atomically(entry.meta_path, meta_json(stored)); !written) return written.failure();
  auto file = JournalFile::create(entry.media_path);
  if (!file) {
    fs::remove(entry.meta_path, ec);
    return file.failure();
  }
  // The new names themselves must survive a power cut, not only the bytes.
  if (auto synced = sync_folder(folder_); !synced) {
    fs::remove(entry.media_path, ec);
    fs::remove(entry.meta_path, ec);
    return synced.failure();
  }
  std::lock_guard lock(mutex_);
  // The claim stays null while the journal is open; take fills it in. Registered last, so each
  // failure above leaves nothing in open_ to undo.
  open_.emplace(id, HeldJournal{nullptr, std::move(entry), std::move(*file)});
  return id;
}

Result<std::uint64_t> JournalStore::append(const std::string& id, std::span<const std::uint8_t> piece) {
  // Held through the write and the sync, so take cannot move the journal away in the middle of a
  // piece. Other calls that need the mutex wait that long too.
  std::lock_guard lock(mutex_);
  auto it = open_.find(id);
  if (it == open_.end()) return fail("no recording in progress with id " + id);
  JournalFile& file = *it->second.lock;
  if (auto written = file.append(piece.data(), piece.size()); !written) return written.failure();
  // Every piece is about a second of video: syncing each keeps a power cut
  // from costing more than the last second.
  if (auto synced = file.sync(); !synced) return synced.failure();
  return file.size();
}

// busy_out tells a journal in use, here or in another process, from one that cannot be read.
// Recovery leaves the first alone and sets the second aside.
Result<HeldJournal> JournalStore::take(const std::string& id, bool* busy_out) {
  if (busy_out) *busy_out = false;
  if (!is_journal_id(id)) return fail("invalid recording id");
  const auto still_written = [&] {
    if (busy_out) *busy_out = true;
    return fail("the recording " + id + " is still being written");
  };
  std::optional<HeldJournal> open;
  {
    std::lock_guard lock(mutex_);
    if (taken_.count(id) > 0) return still_written();
    // Claimed before anything is read: a second taker in this process
    // finds it busy until this one is done.
    taken_.insert(id);
    if (auto it = open_.find(id); it != open_.end()) {
      open = std::move(it->second);
      open_.erase(it);
    }
  }
  // A shared_ptr runs its deleter even for a null pointer, so the id leaves taken_ when the last
  // copy of the claim goes, including on the failure returns below. The deleter locks mutex_ and
  // uses this store: a claim must not be dropped while that mutex is held, nor outlive the store.
  std::shared_ptr<void> claim(nullptr, [this, id](void*) {
    std::lock_guard lock(mutex_);
    taken_.erase(id);
  });
  // A journal open in this process is handed over with its file still open, without reading the
  // description back from disk.
  if (open) {
    open->claim = std::move(claim);
    return std::move(*open);
  }
  auto entry = read_entry(id);
  if (!entry) return entry.failure();
  // The id was free in this process, so busy now means that the file itself is held elsewhere.
  bool busy = false;
  auto file = JournalFile::open_existing(entry->media_path, &busy);
  if (!file) {
    if (busy) return still_written();
    return file.failure();
  }
  return HeldJournal{std::move(claim), std::move(*entry), std::move(*file)};
}

void JournalStore::abandon_all() {
  std::lock_guard lock(mutex_);
  // Lets go of the open files without deleting anything: the journals stay on disk, where recovery
  // can find them. The entries carry null claims, so clearing them under the mutex does not run a
  // deleter that would lock it again.
  open_.clear();
}

bool JournalStore::has_open() const {
  std::lock_guard lock(mutex_);
  return !open_.empty();
}

bool JournalStore::is_open(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return open_.count(id) > 0;
}

std::vector<std::string> JournalStore::ids_on_disk() const {
  std::vector<std::string> ids;
  std::error_code ec;
  // A folder that does not exist sets ec and gives an empty list; an error part-way ends the walk
  // with the ids found so far.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".json") continue;
    const std::string id = path_to_utf8(p.stem());
    if (is_journal_id(id)) ids.push_back(id);
  }
  // Ids begin with the opening time in milliseconds.
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    // The random part has a fixed length, so a shorter id has fewer digits in its time and is
    // older. Plain text order would put 1000-… before 999-….
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return ids;
}

Result<JournalEntry> JournalStore::read_entry(const std::string& id) const {
  auto text = read_whole_text(meta_path(id));
  if (!text) return text.failure();
  auto meta = parse_meta(*text);
  if (!meta) return meta.failure();
  return JournalEntry{id, *meta, meta_path(id), folder_ / utf8_to_path(id + "." + meta->ext)};
}

void JournalStore::remove(const JournalEntry& entry) {
  std::error_code ignored;
  // The description goes first: once it is gone the journal is no longer
  // unfinished, whatever happens to the media file.
  fs::remove(entry.meta_path, ignored);
  fs::remove(entry.media_path, ignored);
}

// The caller must have let go of the journal's file first. Having no file with this id counts as
// success.
Status JournalStore::set_aside(const std::string& id) const {
  const fs::path aside = folder_ / "unplayable";
  if (auto created = create_private_folder(aside); !created) return created.failure();
  std::error_code ec;
  // Names are collected before the first rename, since changing a folder during its walk may or
  // may not show in the iterator.
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    // Matching by stem finds both the description and the media file, even when the description
    // cannot be read to learn the extension.
    if (path_to_utf8(it->path().stem()) == id && it->is_regular_file()) files.push_back(it->path());
  }
  if (ec) return fail(os_error_text(ec));
  for (const fs::path& file : files) {
    fs::rename(file, aside / file.filename(), ec);
    if (ec) return fail(os_error_text(ec));
  }
  return success();
}

}  // namespace velkor
