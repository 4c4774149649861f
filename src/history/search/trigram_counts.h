#pragma once
// How many rows of the trigram index held each trigram when a search last
// counted it (up to the cap it counted to). The counts choose which
// trigrams the search asks the index for, never what it answers (the index
// and the LIKE decide that), so a count a minute old serves as well as a
// fresh one and spares the reads of a trigram most order numbers share,
// which nearly every search of an order number counts again.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velkor {

class TrigramCounts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kKeptFor{60};
  static constexpr std::size_t kMostKept = 4096;

  // The count of `trigram` up to `cap`, if counted within kKeptFor of `now`.
  std::optional<std::int64_t> find(std::string_view trigram, std::int64_t cap, Clock::time_point now) const;
  void keep(std::string_view trigram, std::int64_t cap, std::int64_t rows, Clock::time_point now);
  // Forgets every count (the index was emptied or made anew).
  void clear() { counts_.clear(); }

 private:
  struct Counted {
    std::int64_t rows;
    Clock::time_point at;
  };
  static std::string key(std::string_view trigram, std::int64_t cap);
  std::unordered_map<std::string, Counted> counts_;
};

}  // namespace velkor
