#pragma once
// A file that grows by appends and is made durable on request, held under an
// exclusive lock so that a second process (or a second open in this one)
// can tell that someone is still writing it.
#include <cstddef>
#include <filesystem>
#include <memory>

#include "base/result.h"

namespace velkor {

class JournalFile {
 public:
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Creates a new file; fails if the name exists or the lock cannot be had.
  static Result<std::unique_ptr<JournalFile>> create(const std::filesystem::path& path);
  // Opens an existing file for appending; fails with `busy` set when another
  // holder has it locked.
  static Result<std::unique_ptr<JournalFile>> open_existing(const std::filesystem::path& path, bool* busy = nullptr);

  // Hands all bytes to the operating system (no durability yet).
  Status append(const void* data, std::size_t size);
  // Makes what was appended durable (fdatasync / FlushFileBuffers).
  Status sync();
  std::uint64_t size() const { return size_; }

  struct Handle;  // the platform's open, locked file

 private:
  explicit JournalFile(std::unique_ptr<Handle> handle, std::uint64_t size);
  std::unique_ptr<Handle> handle_;
  std::uint64_t size_ = 0;
};

// Makes the entries of a folder (new or renamed names) durable; a no-op
// where the platform persists names with the files themselves.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace velkor
