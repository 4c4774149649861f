#include "archive/archive_copy.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "platform/open_file.h"
#include "platform/os_error.h"
#include "recordings/file_name_fit.h"
#include "recordings/file_stem.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

using Outcome = ArchiveCopyResult::Outcome;
// Small pieces, each followed by its share of the pause: the disk and the
// cores see a steady trickle rather than bursts.
constexpr std::size_t kChunk = 256 << 10;
constexpr unsigned kMaxNameNumber = 9999;

ArchiveCopyResult retry(std::string text) { return {Outcome::Retry, std::move(text)}; }

std::string errno_text() { return os_error_text(errno != 0 ? errno : EIO); }

// Sleeps until `done` bytes are due at the pace.
void keep_pace(ArchiveCopyPace pace, std::chrono::steady_clock::time_point started, std::int64_t done) {
  if (pace.max_bytes_per_second <= 0) return;
  std::this_thread::sleep_until(started + std::chrono::microseconds(done * 1'000'000 / pace.max_bytes_per_second));
}

// The SHA-256 of a file read at the pace.
Result<std::string> paced_sha256(const fs::path& file, ArchiveCopyPace pace) {
  errno = 0;
  FileHandle in(open_file(file, "rb"));
  if (!in) return fail(errno_text());
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kChunk);
  const auto started = std::chrono::steady_clock::now();
  std::int64_t done = 0;
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got > 0) {
      hash.add({buffer.data(), got});
      done += static_cast<std::int64_t>(got);
      keep_pace(pace, started, done);
    }
    if (got < buffer.size()) {
      if (std::ferror(in.get())) return fail(errno_text());
      break;
    }
  }
  return hash.finish_hex();
}

// Copies into `temp` at the given pace and answers the SHA-256 of the bytes
// read from the clip.
Result<std::string> paced_copy(const fs::path& clip, const fs::path& temp, ArchiveCopyPace pace) {
  errno = 0;
  FileHandle in(open_file(clip, "rb"));
  if (!in) return fail(errno_text());
  errno = 0;
  FileHandle out(open_file(temp, "wb"));
  if (!out) return fail(errno_text());
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kChunk);
  const auto started = std::chrono::steady_clock::now();
  std::int64_t copied = 0;
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got > 0) {
      hash.add({buffer.data(), got});
      errno = 0;
      if (std::fwrite(buffer.data(), 1, got, out.get()) != got) return fail(errno_text());
      copied += static_cast<std::int64_t>(got);
      keep_pace(pace, started, copied);
    }
    if (got < buffer.size()) {
      if (std::ferror(in.get())) return fail(errno_text());
      break;
    }
  }
  errno = 0;
  if (std::fflush(out.get()) != 0) return fail(errno_text());
  std::FILE* closing = out.release();
  errno = 0;
  if (std::fclose(closing) != 0) return fail(errno_text());
  return hash.finish_hex();
}

// name.ext, then name_(2).ext, ...: the first that is free, or that holds
// these very bytes already (a copy renamed before its row was marked).
struct Slot {
  fs::path path;
  bool already_there = false;
};
Result<Slot> free_slot(const fs::path& folder, const fs::path& clip_name, const std::string& sha256,
                       std::uintmax_t size) {
  const std::string stem = path_to_utf8(clip_name.stem());
  const std::string ext = path_to_utf8(clip_name.extension());
  for (unsigned n = 1; n <= kMaxNameNumber; ++n) {
    const std::string name =
        n == 1 ? path_to_utf8(clip_name) : fit_file_name(stem, "_(" + std::to_string(n) + ")" + ext);
    const fs::path candidate = folder / utf8_to_path(name);
    std::error_code ec;
    const auto status = fs::symlink_status(candidate, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(os_error_text(ec));
    if (!fs::exists(status)) return Slot{candidate, false};
    if (fs::is_regular_file(status) && fs::file_size(candidate, ec) == size && !ec) {
      auto there = sha256_of_file(candidate);
      if (there && *there == sha256) return Slot{candidate, true};
    }
  }
  return fail("no free name for the clip in " + path_to_utf8(folder));
}

}  // namespace

std::string archive_station_folder(const std::string& station_name) { return sanitize_file_stem(station_name); }

ArchiveCopyResult copy_into_archive(const fs::path& clip, const std::string& sha256, const fs::path& archive_root,
                                    const std::string& station_folder, const std::string& day, ArchiveCopyPace pace) {
  std::error_code ec;
  if (!fs::is_directory(archive_root, ec)) {
    return retry(kArchiveUnreachableMessage + (ec ? os_error_text(ec) : path_to_utf8(archive_root)));
  }
  if (!fs::is_regular_file(clip, ec)) return {Outcome::GiveUp, kLocalClipMissingMessage};
  const auto size = fs::file_size(clip, ec);
  if (ec) return retry(os_error_text(ec));

  const std::string day_name = sanitize_file_stem(day);
  const fs::path folder = archive_root / utf8_to_path(station_folder) / utf8_to_path(day_name);
  fs::create_directories(folder, ec);
  if (ec) return retry(kArchiveUnreachableMessage + os_error_text(ec));

  const fs::path clip_name = clip.filename();
  const fs::path temp = folder / utf8_to_path("." + path_to_utf8(clip_name) + ".velkor-part");
  fs::remove(temp, ec);  // left by a copy that broke off
  auto copied = paced_copy(clip, temp, pace);
  if (!copied) {
    fs::remove(temp, ec);
    return retry(copied.error());
  }
  const std::string& source_sha = *copied;
  if (!sha256.empty() && source_sha != sha256) {
    fs::remove(temp, ec);
    return {Outcome::GiveUp, kLocalClipChangedMessage};
  }
  // What the archive holds now, read back: a copy counts only when equal.
  auto read_back = paced_sha256(temp, pace);
  if (!read_back || *read_back != source_sha) {
    fs::remove(temp, ec);
    return retry(read_back ? std::string(kArchiveReadBackMessage) : read_back.error());
  }
  auto slot = free_slot(folder, clip_name, source_sha, size);
  if (!slot) {
    fs::remove(temp, ec);
    return retry(slot.error());
  }
  if (slot->already_there) {
    fs::remove(temp, ec);
  } else {
    // Only this station writes into its own station folder, so the name
    // found free stays free until the rename.
    fs::rename(temp, slot->path, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return retry(os_error_text(ec));
    }
  }
  return {Outcome::Archived, station_folder + "/" + day_name + "/" + path_to_utf8(slot->path.filename())};
}

}  // namespace velkor
