/*
 * Feeds entry data to libzip through one callback that answers its commands from a StreamState
 * made for each source. Making a source reads nothing: libzip opens, reads and closes it while the
 * archive is written, and frees the state at the end. The state holds bare pointers to the shared
 * ZipWriteProgress and to the hash output, so both must outlive the source.
 */
#include "recordings/zip_stream_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "evidence/sha256.h"
#include "platform/open_file.h"

namespace velkor {
namespace {

// One entry's data and how far it has been read. An empty `file` selects the text branch in the
// callback, and `size` bounds both kinds.
struct StreamState {
  std::filesystem::path file;  // empty for text
  std::string_view text;
  std::uint64_t size = 0;
  std::size_t position = 0;
  ZipWriteProgress* progress = nullptr;
  std::FILE* handle = nullptr;
  // Bytes handed over since the last open. Reads are capped by what remains, so it does not pass
  // `size`.
  std::uint64_t offered = 0;
  std::unique_ptr<Sha256> hash;  // only when the data's SHA-256 is wanted
  std::string* sha256_out = nullptr;
  zip_error_t error{};

  // Counts bytes just handed over and writes out the hash when the count reaches `size`. An entry
  // of zero bytes never gets here; opening it writes its hash instead.
  void passed(const void* data, std::uint64_t count) {
    offered += count;
    if (!hash) return;
    hash->add({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(count)});
    if (offered == size) *sha256_out = hash->finish_hex();
  }

  // Records a failure twice: in `error`, which libzip fetches with ZIP_SOURCE_ERROR, and in the
  // shared progress, which also names the entry. The -1 tells libzip that the command failed.
  zip_int64_t failed(int zip_code, int os_errno) {
    zip_error_set(&error, zip_code, os_errno);
    progress->failed_entry = position;
    progress->failed_errno = os_errno;
    return -1;
  }
};

zip_int64_t stream_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<StreamState*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // libzip may open a source again when an earlier close was retried.
      s->offered = 0;
      // A second pass starts again at byte 0, so the hash must forget what the first one added.
      if (s->hash) {
        s->hash->reset();
        if (s->size == 0) *s->sha256_out = s->hash->finish_hex();
      }
      if (!s->file.empty()) {
        // Cleared so that an older error is not reported for this open; EIO stands in when the
        // failure sets none.
        errno = 0;
        s->handle = open_file(s->file, "rb");
        if (s->handle == nullptr) return s->failed(ZIP_ER_OPEN, errno != 0 ? errno : EIO);
      }
      // Reached only after a successful open: a file that cannot be opened becomes failed_entry
      // while last_opened still names the entry before it.
      s->progress->last_opened = s->position;
      s->progress->last_opened_complete = false;
      return 0;
    case ZIP_SOURCE_READ: {
      // With size 1000 and 900 offered, a request for 8192 bytes is cut to 100, and the next one
      // gets 0, the end of the data. Bytes added to the file after `size` was taken are left out.
      const std::uint64_t want = std::min<std::uint64_t>(len, s->size - s->offered);
      if (want == 0) return 0;
      if (s->file.empty()) {
        std::memcpy(data, s->text.data() + s->offered, want);
        s->passed(data, want);
        return static_cast<zip_int64_t>(want);
      }
      errno = 0;
      const std::size_t got = std::fread(data, 1, static_cast<std::size_t>(want), s->handle);
      // `want` is above 0 here, so nothing read means an error or a file that ended early. A short
      // but nonzero read is passed on as it is.
      if (got == 0) {
        if (std::ferror(s->handle)) return s->failed(ZIP_ER_READ, errno != 0 ? errno : EIO);
        return s->failed(ZIP_ER_EOF, 0);  // shorter than when the export began
      }
      s->passed(data, got);
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      if (s->handle != nullptr) {
        std::fclose(s->handle);
        s->handle = nullptr;
      }
      // A source closed after a failed or unfinished read has offered less than `size` and stays
      // incomplete.
      if (s->progress->last_opened == s->position && s->offered == s->size) {
        s->progress->last_opened_complete = true;
      }
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s->size;
      // libzip takes only the fields flagged in `valid`; the size is the one declared here.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      if (s->handle != nullptr) std::fclose(s->handle);
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Seeking is not among the commands, so libzip can only read the source from front to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

zip_source_t* make_source(zip_t* archive, std::unique_ptr<StreamState> state) {
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(archive, stream_callback, state.get());
  // libzip has not taken the state when this fails: the unique_ptr still deletes it, and only the
  // error object needs ending by hand.
  if (source == nullptr) {
    zip_error_fini(&state->error);
    return nullptr;
  }
  (void)state.release();  // the source owns it now: freed by ZIP_SOURCE_FREE
  return source;
}

}  // namespace

// `file` must not be empty, since the callback would take the source for text.
zip_source_t* zip_file_stream_source(zip_t* archive, const std::filesystem::path& file, std::uint64_t size,
                                     std::size_t position, ZipWriteProgress& progress, std::string* sha256_out) {
  auto state = std::make_unique<StreamState>();
  state->file = file;
  if (sha256_out != nullptr) {
    state->hash = std::make_unique<Sha256>();
    state->sha256_out = sha256_out;
  }
  state->size = size;
  state->position = position;
  state->progress = &progress;
  return make_source(archive, std::move(state));
}

zip_source_t* zip_text_source(zip_t* archive, std::string_view text, std::size_t position, ZipWriteProgress& progress) {
  auto state = std::make_unique<StreamState>();
  state->text = text;
  state->size = text.size();
  state->position = position;
  state->progress = &progress;
  return make_source(archive, std::move(state));
}

}  // namespace velkor
