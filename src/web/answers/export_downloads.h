#pragma once
// Evidence ZIPs made for a browser: each is written into a private folder of
// this program (never the station's Exports folder, which the web view must
// not write into) and handed out once under a random token bound to the
// session that asked for it. Files are removed once fetched, after an hour
// unfetched, and when the program ends.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"

namespace velkor {

class ExportDownloads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kKeptFor{60};

  // Makes (and owns) a private folder under the system's temporary folder.
  static Result<std::unique_ptr<ExportDownloads>> create();
  ~ExportDownloads();
  ExportDownloads(const ExportDownloads&) = delete;
  ExportDownloads& operator=(const ExportDownloads&) = delete;

  // A fresh, empty folder for one export.
  Result<std::filesystem::path> new_folder();
  // Registers the finished file; answers its token.
  std::string offer(const std::filesystem::path& file, const std::string& session);
  // The file for the token of this session, taken out of the offers: the
  // caller removes it once sent (remove_after_sending).
  std::optional<std::filesystem::path> take(const std::string& token, const std::string& session);
  static void remove_after_sending(const std::filesystem::path& file);

 private:
  explicit ExportDownloads(std::filesystem::path root) : root_(std::move(root)) {}
  void forget_old(Clock::time_point now);

  struct Offer {
    std::filesystem::path file;
    std::string session;
    Clock::time_point made;
  };
  std::filesystem::path root_;
  std::mutex mutex_;
  std::map<std::string, Offer> offers_;
  std::uint64_t next_folder_ = 0;
};

// A token as offer() makes them: 32 hex digits, nothing else.
bool valid_download_token(const std::string& token);

}  // namespace velkor
