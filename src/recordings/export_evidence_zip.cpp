#include "recordings/export_evidence_zip.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "evidence/sha256_manifest.h"
#include "evidence/station_key.h"
#include "history/clip_fingerprints.h"
#include "history/history_db.h"
#include "history/queues/timestamp_queue.h"
#include "platform/clock.h"
#include "platform/host_name.h"
#include "platform/open_file.h"
#include "platform/os_error.h"
#include "platform/partial_file.h"
#include "platform/whole_file.h"
#include "recordings/clip_source.h"
#include "recordings/evidence_clip_facts.h"
#include "recordings/evidence_csv.h"
#include "recordings/evidence_rows.h"
#include "recordings/evidence_timestamps.h"
#include "recordings/export_location.h"
#include "recordings/recording_context.h"
#include "recordings/zip_entry_names.h"
#include "recordings/zip_stream_source.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

constexpr zip_uint16_t kDosDateJan1st1980 = 0x0021;
constexpr zip_uint32_t kUnixRegularRwRR = 0100644u << 16;
constexpr int kDeflateLevel = 6;
std::string zip_text(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// Adds an entry with the fixed properties of every entry in the archive.
bool add_entry(zip_t* archive, const std::string& name, zip_source_t* source) {
  if (source == nullptr) return false;
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  const auto i = static_cast<zip_uint64_t>(index);
  const bool set = zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, kDeflateLevel) == 0 &&
                   zip_file_set_dostime(archive, i, 0, kDosDateJan1st1980, 0) == 0 &&
                   zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kUnixRegularRwRR) == 0;
  if (!set) zip_delete(archive, i);
  return set;
}

// Writes the archive, or throws it away when that fails. Answers the
// failure's text, or nothing.
std::optional<std::string> close_archive(zip_t* archive, ZipWriteProgress& progress) {
  progress = ZipWriteProgress{};
  if (zip_close(archive) == 0) return std::nullopt;
  std::string text =
      progress.failed_entry && progress.failed_errno != 0 ? os_error_text(progress.failed_errno) : zip_text(archive);
  zip_discard(archive);
  return text;
}

// Opens and closes the clip, so that one that cannot be read is reported
// before its entry is added.
Status probe_readable(const fs::path& clip) {
  errno = 0;
  std::FILE* probe = open_file(clip, "rb");
  if (probe == nullptr) return fail(os_error_text(errno != 0 ? errno : EIO));
  std::fclose(probe);
  return success();
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string sha256_of_text(const std::string& text) { return sha256_of_bytes(as_bytes(text)); }

constexpr const char* kHashedAtExportNote = "no SHA-256 was stored when this clip was filed; it was computed at export";

// Signed with the manifest: which station made the export, when, and how
// many clips it holds. One line, as Minisign requires.
std::string trusted_comment(const Clock& clock, std::int64_t clips) {
  std::string host = host_name();
  for (char& c : host) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  const auto local = to_local_time(clock.now());
  return "velkor evidence export; host: " + (host.empty() ? std::string("unknown") : host) +
         "; time: " + (local ? rfc3339_local(*local) : std::string("unknown")) + "; clips: " + std::to_string(clips);
}

Result<EvidenceZipReport> write_evidence_zip(const RecordingContext& context, const HistoryFilter& filter,
                                             const fs::path& archive_folder,
                                             const std::function<Result<fs::path>()>& place) {
  auto found = find_evidence_rows(context, filter);
  if (!found) return found.failure();
  const std::vector<Record>& records = found->records;
  // What is known of each clip (SHA-256 stored at filing, archived copy),
  // by record; a clip without a stored SHA-256 is hashed at export.
  auto facts = evidence_clip_facts(context, *found);
  if (!facts) return facts.failure();
  std::vector<std::string> stored(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) stored[i] = (*facts)[i].sha256;
  const ClipPlaces places = clip_places(context, archive_folder);
  // The time-stamps of this station's own clips.
  std::vector<std::optional<ClipStamp>> stamps(records.size());
  {
    auto db = context.db.lock();
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!(*facts)[i].own) continue;
      auto stamp = timestamp_of(*db, records[i].id);
      if (!stamp) return stamp.failure();
      if (stamp->kind == TimestampState::Kind::Stamped) stamps[i] = std::move(stamp->stamp);
    }
  }

  auto station_key = load_or_create_station_key(context.data_dir());
  if (!station_key) return station_key.failure();

  auto export_path = place();
  if (!export_path) return export_path.failure();
  const fs::path& path = *export_path;
  // Written under a partial name and renamed into place once complete: an
  // export that fails leaves nothing that looks like evidence.
  const fs::path partial = partial_path_for(path);

  // Creating the file first reports a folder without write rights in the
  // operating system's words; libzip replaces it when the archive is closed.
  if (auto created = write_whole_file(partial, nullptr, 0); !created) {
    remove_partial(partial);
    return created.failure();
  }
  int open_error = 0;
  zip_t* archive = zip_open(path_to_utf8(partial).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error);
  if (archive == nullptr) {
    remove_partial(partial);
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(text);
  }

  ZipWriteProgress progress;
  const std::string csv = found->csv();
  std::size_t entries = 0;
  std::optional<std::string> stop_error;
  if (add_entry(archive, "evidence.csv", zip_text_source(archive, csv, entries, progress))) {
    ++entries;
  } else {
    stop_error = zip_text(archive);
  }
  std::vector<ManifestLine> manifest = {{"evidence.csv", sha256_of_text(csv), ""}};

  EvidenceZipReport report;
  EvidenceTimestamps timestamps;
  // The SHA-256 of each clip's bytes as they went into the archive, by
  // record; filled in while the archive is written.
  std::vector<std::string> archived(records.size());
  // By record: its bytes were checked against `stored` when it was chosen,
  // and must be the same bytes in the archive.
  std::vector<bool> checked(records.size(), false);
  std::error_code ec;
  ZipEntryNamer names;
  for (std::size_t i = 0; i < records.size() && !stop_error; ++i) {
    const Record& record = records[i];
    // The station's own file, else the archived copy once its SHA-256
    // matches; a clip reachable neither way is listed in the CSV only.
    auto where = find_clip((*facts)[i], places, /*check_own=*/false);
    if (!where) {
      stop_error = where.error();
      break;
    }
    if (where->source == ClipSource::None) {
      ++report.unreachable_clips;
      continue;
    }
    if (where->source == ClipSource::Archive) ++report.from_archive;
    checked[i] = where->source != ClipSource::Local && !stored[i].empty();
    const fs::path clip = where->path;
    const std::string name = names.claim(record, clip_entry_extension(path_to_utf8(clip.filename())));
    const auto size = fs::file_size(clip, ec);
    if (ec) {
      stop_error = os_error_text(ec);
      break;
    }
    // The data is read only when the archive is written; reading the file
    // now (to hash a clip filed without a fingerprint) or trying its open
    // stops the export at the first clip that cannot be read.
    std::string sha256 = stored[i];
    if (sha256.empty()) {
      auto hashed = sha256_of_file(clip);
      if (!hashed) {
        stop_error = hashed.error();
        break;
      }
      sha256 = *hashed;
      ++report.hashed_at_export;
    } else if (auto readable = probe_readable(clip); !readable) {
      stop_error = readable.error();
      break;
    }
    if (!add_entry(archive, name, zip_file_stream_source(archive, clip, size, entries, progress, &archived[i]))) {
      stop_error = zip_text(archive);
      break;
    }
    ++entries;
    ++report.clips;
    manifest.push_back({name, sha256, stored[i].empty() ? kHashedAtExportNote : ""});
    if (stamps[i]) timestamps.add(name, *stamps[i]);
  }

  // Kept alive until the archive is closed, like the texts below.
  const std::vector<ZipTextEntry> stamp_entries =
      timestamps.empty() ? std::vector<ZipTextEntry>{} : timestamps.entries();
  for (const ZipTextEntry& entry : stamp_entries) {
    if (stop_error) break;
    if (!add_entry(archive, entry.name, zip_text_source(archive, entry.bytes, entries, progress))) {
      stop_error = zip_text(archive);
      break;
    }
    ++entries;
    manifest.push_back({entry.name, sha256_of_text(entry.bytes), ""});
  }

  // Kept alive until the archive is closed: the entries read them then.
  const std::string manifest_text = sha256sum_manifest(manifest);
  const std::string signature =
      station_key->sign(as_bytes(manifest_text), trusted_comment(context.clock, report.clips));
  const std::string public_key = station_key->public_key_file();
  for (const auto& [name, text] :
       {std::pair{kManifestEntryName, &manifest_text}, std::pair{kManifestSignatureEntryName, &signature},
        std::pair{kStationPublicKeyEntryName, &public_key}}) {
    if (stop_error) break;
    if (!add_entry(archive, name, zip_text_source(archive, *text, entries, progress))) {
      stop_error = zip_text(archive);
      break;
    }
    ++entries;
  }

  if (stop_error) {
    zip_discard(archive);
    remove_partial(partial);
    return fail(*stop_error);
  }
  if (const auto close_error = close_archive(archive, progress)) {
    remove_partial(partial);
    return fail(*close_error);
  }
  // A file swapped between its check and its packing (a link put in its
  // place on a shared folder) never reaches the evidence.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (checked[i] && archived[i] != stored[i]) {
      remove_partial(partial);
      return fail(kZipClipSwappedMessage + records[i].order_no);
    }
  }
  if (auto placed = move_into_place(partial, path, Placement::ReplaceExisting); !placed) {
    remove_partial(partial);
    return placed.failure();
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!stored[i].empty() && !archived[i].empty() && archived[i] != stored[i]) ++report.changed_clips;
  }
  report.path = path_to_utf8(path);
  return report;
}

}  // namespace

Result<EvidenceZipReport> export_evidence_zip(const RecordingContext& context, const HistoryFilter& filter,
                                              const fs::path& archive_folder) {
  const AppSettings settings = load_app_settings(context.settings_path);
  if (settings.saveDir.empty()) return fail(kZipSaveDirNotSetMessage);
  return write_evidence_zip(context, filter, archive_folder,
                            [&] { return new_export_path(settings.saveDir, context.clock, "zip"); });
}

Result<EvidenceZipReport> export_evidence_zip_into(const RecordingContext& context, const HistoryFilter& filter,
                                                   const fs::path& archive_folder, const fs::path& folder) {
  return write_evidence_zip(context, filter, archive_folder,
                            [&] { return export_path_in(folder, context.clock, "zip"); });
}

}  // namespace velkor
