/*
 * Builds archive names for clips from a record's date and order number. A namer remembers what it
 * gave out, so one namer must serve a whole archive for its names to be unique there.
 */
#include "recordings/zip_entry_names.h"

#include "recordings/file_name_fit.h"
#include "recordings/file_stem.h"
#include "recordings/utf8_text.h"

namespace velkor {

std::string clip_entry_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "mp4";
  const std::string_view ext = file_name.substr(dot + 1);
  // "clip." leaves an empty extension and gets "mp4". The trimming is only a test for blankness;
  // the extension itself is returned untrimmed.
  if (!is_valid_utf8(ext) || trim_white_space(ext).empty()) return "mp4";
  return std::string(ext);
}

std::string ZipEntryNamer::claim(const Record& record, const std::string& extension) {
  // Each entry must also fit one file name where the archive is unpacked.
  const std::string stem =
      sanitize_file_stem(first_characters(record.started_at, 10)) + "_" + sanitize_file_stem(record.order_no);
  std::string candidate = "videos/" + fit_file_name(stem, "." + extension);
  // With the same stem and extension, a second claim tries "_(2)"; a third finds that taken too
  // and tries "_(3)".
  for (unsigned long long n = 2; used_.count(candidate) != 0; ++n) {
    candidate = "videos/" + fit_file_name(stem, "_(" + std::to_string(n) + ")." + extension);
  }
  used_.insert(candidate);
  return candidate;
}

}  // namespace velkor
