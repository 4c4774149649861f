#pragma once
// A libzip data source that streams an entry's data from a file (or from
// text in memory) in small reads at the moment the archive is written, and
// tells the export which entry was being written when something failed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <zip.h>

namespace velkor {

// Shared by all sources of one archive.
struct ZipWriteProgress {
  std::optional<std::size_t> last_opened;   // the entry whose data was read last
  bool last_opened_complete = false;        // all of its data was handed over
  std::optional<std::size_t> failed_entry;  // its own open or read failed
  int failed_errno = 0;                     // 0 when that failure has no OS error
};

// `position` is the entry's index in the archive. The file's size is fixed
// when the source is made: reading stops there, and a file that has become
// shorter by then is a read failure. With `sha256_out`, the SHA-256 of the
// bytes handed to the archive is stored there once all of them have passed.
zip_source_t* zip_file_stream_source(zip_t* archive, const std::filesystem::path& file, std::uint64_t size,
                                     std::size_t position, ZipWriteProgress& progress,
                                     std::string* sha256_out = nullptr);

// The text must stay alive until the archive is closed or discarded.
zip_source_t* zip_text_source(zip_t* archive, std::string_view text, std::size_t position, ZipWriteProgress& progress);

}  // namespace velkor
