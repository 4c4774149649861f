#include "history/filing_order_search.h"

#include <algorithm>

#include "history/record_row.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

constexpr std::size_t kAnswerRows = 1000;
// Ids read at once: small first (the newest rows usually answer), growing
// so that a long read costs few statements.
constexpr std::int64_t kFirstRange = 4096;
constexpr std::int64_t kLongestRange = 65536;

constexpr const char* kRowsInRange =
    "SELECT id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator\n"
    "FROM records WHERE id > ?2 AND id <= ?3 AND order_no LIKE ?1";
constexpr const char* kCandidatesInRange =
    "SELECT id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator\n"
    "FROM records WHERE id IN (SELECT rowid FROM records_order_trigram WHERE records_order_trigram MATCH ?4 "
    "AND rowid > ?2 AND rowid <= ?3) AND order_no LIKE ?1";
// Whether a row not read yet (id <= ?2) is newer than the 1000th match: read
// from the time index alone, which holds each row's id.
constexpr const char* kNewerBelow =
    "SELECT EXISTS (SELECT 1 FROM records INDEXED BY idx_started_at WHERE started_at > ?1 AND id <= ?2)";

// The newest-first order of the answer; equal times by id, highest first,
// as a walk of the time index gives them.
bool newer(const Record& a, const Record& b) {
  if (a.started_at != b.started_at) return a.started_at > b.started_at;
  return a.id > b.id;
}

}  // namespace

Result<std::optional<std::vector<Record>>> search_in_filing_order(HistoryDb& db, const HistoryFilter& filter,
                                                                   const std::optional<std::string>& match,
                                                                   std::int64_t budget) {
  auto top = query_single_int(db, "SELECT COALESCE(MAX(id), 0) FROM records");
  if (!top) return top.failure();
  auto rows = Statement::prepare(db, match ? kCandidatesInRange : kRowsInRange);
  if (!rows) return rows.failure();
  const std::string pattern = "%" + filter.query + "%";
  auto newer_below = Statement::prepare(db, kNewerBelow);
  if (!newer_below) return newer_below.failure();

  // A heap whose front is the oldest of the newest matches so far.
  std::vector<Record> kept;
  kept.reserve(kAnswerRows + 1);
  std::int64_t high = *top;
  std::int64_t range = kFirstRange;
  while (high > 0) {
    const std::int64_t low = std::max<std::int64_t>(0, high - range);
    // (A reset clears the bindings too.)
    if (auto reset = rows->reset(); !reset) return reset.failure();
    if (auto bound = rows->bind(pattern, low, high); !bound) return bound.failure();
    if (match) {
      if (auto bound = rows->bind_text(4, *match); !bound) return bound.failure();
    }
    Status read = each_row(*rows, [&]() -> Status {
      auto record = read_record_row(*rows, 0);
      if (!record) return record.failure();
      if (kept.size() == kAnswerRows) {
        if (!newer(*record, kept.front())) return success();
        std::pop_heap(kept.begin(), kept.end(), newer);
        kept.back() = std::move(*record);
      } else {
        kept.push_back(std::move(*record));
      }
      std::push_heap(kept.begin(), kept.end(), newer);
      return success();
    });
    if (!read) return read.failure();
    high = low;
    range = std::min(range * 2, kLongestRange);
    if (kept.size() < kAnswerRows || high == 0) continue;
    // Every row above `high` is read. A row below it enters the answer only
    // if it is newer than the oldest kept (an equal time loses to the
    // higher id that is kept).
    if (auto reset = newer_below->reset(); !reset) return reset.failure();
    if (auto bound = newer_below->bind(kept.front().started_at, high); !bound) return bound.failure();
    auto found = newer_below->step();
    if (!found) return found.failure();
    auto any = newer_below->column_int(0);
    if (!any) return any.failure();
    if (*any == 0) break;
    // Rows filed out of time order: the time index is quicker from here.
    // (While fewer than 1000 match, the matches are rare and every row is
    // read either way, most cheaply by id.)
    if (*top - high >= budget) return std::optional<std::vector<Record>>{};
  }
  std::sort_heap(kept.begin(), kept.end(), newer);
  return std::optional<std::vector<Record>>(std::move(kept));
}

}  // namespace velkor
