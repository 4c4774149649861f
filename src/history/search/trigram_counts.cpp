/*
 * Remembers recent trigram counts in memory, each with the time it was taken, so that a stale one
 * is ignored on lookup and replaced by the next keep.
 */
#include "history/search/trigram_counts.h"

namespace velkor {

// The cap is part of the key, as a count that stopped at 500 says nothing about a higher cap: "500
// SO-".
std::string TrigramCounts::key(std::string_view trigram, std::int64_t cap) {
  std::string out = std::to_string(cap);
  out += ' ';
  out += trigram;
  return out;
}

std::optional<std::int64_t> TrigramCounts::find(std::string_view trigram, std::int64_t cap,
                                                Clock::time_point now) const {
  const auto found = counts_.find(key(trigram, cap));
  if (found == counts_.end() || now - found->second.at >= kKeptFor || now < found->second.at) return std::nullopt;
  return found->second.rows;
}

void TrigramCounts::keep(std::string_view trigram, std::int64_t cap, std::int64_t rows, Clock::time_point now) {
  if (counts_.size() >= kMostKept) counts_.clear();  // a few searches count them again
  counts_[key(trigram, cap)] = Counted{rows, now};
}

}  // namespace velkor
