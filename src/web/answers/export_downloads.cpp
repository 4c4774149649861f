/*
 * Keeps finished exports in numbered folders under one temporary root and hands them out by token.
 * An export runs through new_folder, then offer, then take, then remove_after_sending. The mutex
 * guards the offers and the folder counter, and the destructor deletes the root with whatever is
 * left in it.
 */
#include "web/answers/export_downloads.h"

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "evidence/sodium_ready.h"
#include "platform/private_folder.h"

namespace velkor {
namespace fs = std::filesystem;

Result<std::unique_ptr<ExportDownloads>> ExportDownloads::create() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail("no temporary folder: " + ec.message());
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
  // holds the real folder name afterwards.
  std::string pattern = (base / "velkor-web-exports-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot create a folder in " + base.string());
  const fs::path root(pattern);
  if (auto closed = create_private_folder(root); !closed) return closed.failure();
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<ExportDownloads>(new ExportDownloads(root));
}

ExportDownloads::~ExportDownloads() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

Result<fs::path> ExportDownloads::new_folder() {
  std::lock_guard lock(mutex_);
  forget_old(Clock::now());
  // The counter rises under the mutex, so parallel exports get different folders: "1", "2" and so
  // on.
  const fs::path folder = root_ / std::to_string(++next_folder_);
  if (auto made = create_private_folder(folder); !made) return made.failure();
  return folder;
}

std::string ExportDownloads::offer(const fs::path& file, const std::string& session) {
  unsigned char bytes[16];
  if (sodium_ready()) randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  std::lock_guard lock(mutex_);
  offers_[hex] = Offer{file, session, Clock::now()};
  return hex;
}

std::optional<fs::path> ExportDownloads::take(const std::string& token, const std::string& session) {
  std::lock_guard lock(mutex_);
  forget_old(Clock::now());
  auto it = offers_.find(token);
  // An unknown token and another session's token get the same answer, and in the second case the
  // offer stays for its rightful session.
  if (it == offers_.end() || it->second.session != session) return std::nullopt;
  fs::path file = it->second.file;
  offers_.erase(it);
  return file;
}

void ExportDownloads::remove_after_sending(const fs::path& file) {
  std::error_code ec;
  // Deletes the whole folder around the file, so an offered file must lie directly in its own
  // folder from new_folder.
  fs::remove_all(file.parent_path(), ec);
}

// The caller must hold mutex_. An offer exactly 60 minutes old is already dropped, together with
// its folder.
void ExportDownloads::forget_old(Clock::time_point now) {
  for (auto it = offers_.begin(); it != offers_.end();) {
    if (now - it->second.made < kKeptFor) {
      ++it;
      continue;
    }
    remove_after_sending(it->second.file);
    it = offers_.erase(it);
  }
}

// Capital hex digits are refused too, since sodium_bin2hex writes lowercase.
bool valid_download_token(const std::string& token) {
  if (token.size() != 32) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace velkor
