#include "history/search/filing_order_search.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "history/record_row.h"
#include "history/search/date_filter.h"
#include "history/search/gram_blocks.h"
#include "history/search/time_blocks.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

constexpr std::size_t kAnswerRows = 1000;
// Matches read between two looks at the time index, once 1000 match.
constexpr std::int64_t kMatchesBetweenChecks = 256;

// The rows that match, highest id first: every row, or the trigram index's
// candidates, with ids in [?2, ?3]. Each row given means that every row of
// that span above it was read. The date filter's conditions follow.
constexpr const char* kRowsDown =
    "SELECT id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator, cut_short, "
    "bad_picture_sec FROM records WHERE id BETWEEN ?2 AND ?3 AND order_no LIKE ?1";
constexpr const char* kCandidatesDown =
    "SELECT r.id, r.order_no, r.file_path, r.started_at, r.duration_sec, r.file_size_mb, r.scan_method, r.operator, "
    "r.cut_short, r.bad_picture_sec FROM records_order_trigram t CROSS JOIN records r ON r.id = t.rowid "
    "WHERE records_order_trigram MATCH ?4 AND t.rowid BETWEEN ?2 AND ?3 AND r.order_no LIKE ?1";
// Whether a row not read yet (id < ?2) is newer than the 1000th match: read
// from the time index alone, which holds each row's id.
constexpr const char* kNewerBelow =
    "SELECT EXISTS (SELECT 1 FROM records INDEXED BY idx_started_at WHERE started_at > ?1 AND id < ?2)";

// The date range as bounds of the `started_at` text: a row's text begins
// with its local date, which lies within a day of the UTC date the filter
// compares, so these looser bounds keep every row the filter keeps. Empty
// for an open side; nothing when a date is not one (no row can match).
struct TextBounds {
  std::string from;
  std::string before;
};
Result<std::optional<TextBounds>> text_bounds(HistoryDb& db, const HistoryFilter& filter) {
  auto row = query_row<std::string, std::string>(
      db, "SELECT coalesce(date(?1, '-1 day'), ''), coalesce(date(?2, '+2 days'), '')", filter.dateFrom, filter.dateTo);
  if (!row) return row.failure();
  TextBounds bounds{std::get<0>(**row), std::get<1>(**row)};
  if ((!filter.dateFrom.empty() && bounds.from.empty()) || (!filter.dateTo.empty() && bounds.before.empty())) {
    return std::optional<TextBounds>{};
  }
  return std::optional<TextBounds>(std::move(bounds));
}

// The newest-first order of the answer; equal times by id, highest first,
// as a walk of the time index gives them.
bool newer(const Record& a, const Record& b) {
  if (a.started_at != b.started_at) return a.started_at > b.started_at;
  return a.id > b.id;
}

}  // namespace

Result<std::optional<std::vector<Record>>> search_in_filing_order(HistoryDb& db, const HistoryFilter& filter,
                                                                  const std::optional<std::string>& match,
                                                                  const std::vector<std::string>& grams,
                                                                  std::int64_t budget, bool blocks) {
  using Answer = std::optional<std::vector<Record>>;
  auto bounds = text_bounds(db, filter);
  if (!bounds) return bounds.failure();
  if (!*bounds) return Answer(std::vector<Record>{});
  IdSpan span{0, std::numeric_limits<std::int64_t>::max()};
  if (blocks && !(filter.dateFrom.empty() && filter.dateTo.empty())) {
    auto may_hold = ids_that_may_hold(db, (*bounds)->from, (*bounds)->before);
    if (!may_hold) return may_hold.failure();
    span = *may_hold;
    if (span.first > span.last) return Answer(std::vector<Record>{});
  }
  // The spans read, highest first: the whole span, or its blocks that hold
  // every piece of the text.
  std::vector<IdSpan> spans{span};
  if (!grams.empty()) {
    auto holding = blocks_holding(db, grams, span);
    if (!holding) return holding.failure();
    spans = std::move(*holding);
  }

  std::string sql = match ? kCandidatesDown : kRowsDown;
  std::vector<std::string> dates;
  append_date_filter(filter, sql, dates);
  sql += match ? " ORDER BY t.rowid DESC" : " ORDER BY id DESC";
  auto rows = Statement::prepare(db, sql);
  if (!rows) return rows.failure();
  // Binds every parameter anew for a span (a reset clears them).
  const auto bind_span = [&](const IdSpan& read) -> Status {
    if (auto reset = rows->reset(); !reset) return reset;
    if (auto bound = rows->bind_text(1, "%" + filter.query + "%"); !bound) return bound;
    if (auto bound = rows->bind_int(2, read.first); !bound) return bound;
    if (auto bound = rows->bind_int(3, read.last); !bound) return bound;
    int next = 4;
    if (match) {
      if (auto bound = rows->bind_text(next++, *match); !bound) return bound;
    }
    for (const std::string& date : dates) {
      if (auto bound = rows->bind_text(next++, date); !bound) return bound;
    }
    return success();
  };
  // Without the blocks, the check reads the time index.
  std::optional<Statement> newer_below;
  if (!blocks) {
    auto prepared = Statement::prepare(db, kNewerBelow);
    if (!prepared) return prepared.failure();
    newer_below.emplace(std::move(*prepared));
  }
  // Whether every row of the span below `id` is older than the oldest kept
  // (a row of equal time loses to the higher id that is kept), or after
  // the date range.
  const auto nothing_newer_below = [&](std::int64_t id, const std::string& oldest_kept) -> Result<bool> {
    if (blocks) {
      auto may = may_be_newer_below(db, span.first, id, oldest_kept, (*bounds)->before);
      if (!may) return may.failure();
      return !*may;
    }
    if (auto reset = newer_below->reset(); !reset) return reset.failure();
    if (auto bound = newer_below->bind(oldest_kept, id); !bound) return bound.failure();
    auto found = newer_below->step();
    if (!found) return found.failure();
    auto any = newer_below->column_int(0);
    if (!any) return any.failure();
    return *any == 0;
  };

  // A heap whose front is the oldest of the newest matches so far.
  std::vector<Record> kept;
  kept.reserve(kAnswerRows + 1);
  std::int64_t since_check = 0;
  std::int64_t read = 0;
  std::size_t next_span = 0;
  bool in_span = false;
  // Steps to the next row, on to the next span where one ends.
  const auto step = [&]() -> Result<bool> {
    for (;;) {
      if (in_span) {
        auto more = rows->step();
        if (!more || *more) return more;
        in_span = false;
      }
      if (next_span == spans.size()) return false;
      if (auto bound = bind_span(spans[next_span]); !bound) return bound.failure();
      ++next_span;
      in_span = true;
    }
  };
  for (;;) {
    auto more = step();
    if (!more) return more.failure();
    if (!*more) break;
    ++read;
    auto record = read_record_row(*rows, 0);
    if (!record) return record.failure();
    const std::int64_t id = record->id;
    if (kept.size() < kAnswerRows) {
      kept.push_back(std::move(*record));
      std::push_heap(kept.begin(), kept.end(), newer);
    } else if (newer(*record, kept.front())) {
      std::pop_heap(kept.begin(), kept.end(), newer);
      kept.back() = std::move(*record);
      std::push_heap(kept.begin(), kept.end(), newer);
    }
    if (kept.size() < kAnswerRows || (since_check++ % kMatchesBetweenChecks) != 0) continue;
    auto certain = nothing_newer_below(id, kept.front().started_at);
    if (!certain) return certain.failure();
    if (*certain) break;
    // Rows filed out of time order: the time index is quicker from here.
    // (While fewer than 1000 match, the matches are rare and every row is
    // read either way, most cheaply by id.)
    if (read >= budget) return Answer{};
  }
  std::sort_heap(kept.begin(), kept.end(), newer);
  return Answer(std::move(kept));
}

}  // namespace velkor
