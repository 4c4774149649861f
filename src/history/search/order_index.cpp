#include "history/search/order_index.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/concat.h"
#include "history/history_db.h"
#include "history/preparation/preparation_marks.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

constexpr const char* kIndexTable = "records_order_trigram";
constexpr const char* kPartialTable = "records_order_trigram_partial";

// A table of its own (not an external-content one), so that a row leaves it
// by its id alone, whatever its order number was.
constexpr const char* kTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS records_order_trigram_filed AFTER INSERT ON records BEGIN "
    "INSERT INTO records_order_trigram (rowid, order_no) VALUES (NEW.id, NEW.order_no); END",
    "CREATE TRIGGER IF NOT EXISTS records_order_trigram_removed AFTER DELETE ON records BEGIN "
    "DELETE FROM records_order_trigram WHERE rowid = OLD.id; END",
    "CREATE TRIGGER IF NOT EXISTS records_order_trigram_changed AFTER UPDATE OF id, order_no ON records BEGIN "
    "DELETE FROM records_order_trigram WHERE rowid = OLD.id; "
    "INSERT INTO records_order_trigram (rowid, order_no) VALUES (NEW.id, NEW.order_no); END",
};

constexpr const char* kCreateIndex =
    "CREATE VIRTUAL TABLE records_order_trigram USING fts5(order_no, tokenize = 'trigram')";

constexpr const char* kPartialTriggerNames[] = {"records_order_trigram_partial_filed",
                                                "records_order_trigram_partial_removed",
                                                "records_order_trigram_partial_changed"};

// While the index is being filled, its triggers take in only the rows that
// are its already; the steps bring in the others.
std::vector<std::string> partial_triggers() {
  constexpr std::string_view kRenewAfterUpdate =
      " AFTER UPDATE OF id, order_no ON records BEGIN DELETE FROM records_order_trigram_partial WHERE rowid = OLD.id; "
      "INSERT INTO records_order_trigram_partial (rowid, order_no) SELECT NEW.id, NEW.order_no WHERE ";
  const std::string taken_new = taken_in(kOrderIndexPiece, "NEW.id");
  return {
      concat({"CREATE TRIGGER IF NOT EXISTS ", kPartialTriggerNames[0], " AFTER INSERT ON records WHEN ", taken_new,
              " BEGIN INSERT INTO records_order_trigram_partial (rowid, order_no) VALUES (NEW.id, NEW.order_no); END"}),
      concat({"CREATE TRIGGER IF NOT EXISTS ", kPartialTriggerNames[1],
              " AFTER DELETE ON records BEGIN DELETE FROM records_order_trigram_partial WHERE rowid = OLD.id; END"}),
      concat({"CREATE TRIGGER IF NOT EXISTS ", kPartialTriggerNames[2], kRenewAfterUpdate, taken_new, "; END"}),
  };
}

Status run_all(HistoryDb& db, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    if (auto done = exec(db, sql); !done) return done;
  }
  return success();
}

// The code points of a UTF-8 text, or nothing when it is not UTF-8 or holds
// a NUL (where SQLite's LIKE would end the pattern).
std::optional<std::vector<std::string_view>> code_points(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (lead == 0 || length == 0 || i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return std::nullopt;
    }
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

// A text's runs of characters between the wildcards % and _.
std::vector<std::vector<std::string_view>> runs_between_wildcards(const std::vector<std::string_view>& chars) {
  std::vector<std::vector<std::string_view>> out(1);
  for (std::string_view c : chars) {
    if (c == "%" || c == "_") {
      if (!out.back().empty()) out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// Characters as an FTS5 string in double quotes, its own quotes doubled:
// every other character is the text itself to FTS5.
std::string fts5_string(const std::vector<std::string_view>& chars) {
  std::string out = "\"";
  for (std::string_view c : chars) out += c == "\"" ? "\"\"" : c;
  out += '"';
  return out;
}

// The trigrams of the runs, each once, in order, as FTS5 strings.
std::vector<std::string> run_trigrams(const std::vector<std::vector<std::string_view>>& runs) {
  std::vector<std::string> out;
  for (const auto& run : runs) {
    for (std::size_t k = 0; k + 3 <= run.size(); ++k) {
      std::string trigram = fts5_string({run[k], run[k + 1], run[k + 2]});
      if (std::find(out.begin(), out.end(), trigram) == out.end()) out.push_back(std::move(trigram));
    }
  }
  return out;
}

// The rows that hold `token`, counted up to `cap` in the index or taken
// from a count made a moment ago (trigram_counts.h).
Result<std::int64_t> trigram_rows(HistoryDb& db, const std::string& token, std::int64_t cap) {
  const auto now = TrigramCounts::Clock::now();
  if (auto kept = db.trigram_counts().find(token, cap, now)) return *kept;
  auto rows = query_single_int(db,
                               "SELECT COUNT(*) FROM (SELECT 1 FROM records_order_trigram "
                               "WHERE records_order_trigram MATCH ?1 LIMIT ?2)",
                               token, cap);
  if (!rows) return rows.failure();
  db.trigram_counts().keep(token, cap, *rows, now);
  return *rows;
}

// Trigrams counted for one search at most: each count reads up to
// `common` entries of the index.
constexpr std::size_t kMostTrigramsCounted = 8;
// Trigrams required in the narrower query at most.
constexpr std::size_t kMostTrigramsRequired = 3;

}  // namespace

Status begin_order_index(HistoryDb& db) {
  auto present = has_order_index(db);
  if (!present) return present.failure();
  auto partial = table_exists(db, kPartialTable);
  if (!partial) return partial.failure();
  if (*present) {
    // Finished meanwhile by a program that builds it in one go.
    return *partial ? drop_order_index_build(db) : success();
  }
  auto mark = read_preparation_mark(db, kOrderIndexPiece);
  if (!mark) return mark.failure();
  if (*partial && !*mark) {
    if (auto dropped = drop_order_index_build(db); !dropped) return dropped;
    *partial = false;
  }
  if (!*partial) {
    // A SQLite built without FTS5 or the trigram tokenizer (before 3.34)
    // cannot make the table: the history goes on without it.
    if (!exec(db, "CREATE VIRTUAL TABLE records_order_trigram_partial USING fts5(order_no, tokenize = 'trigram')")) {
      return success();
    }
    auto newest = newest_record_id(db);
    if (!newest) return newest.failure();
    if (auto marked = set_preparation_mark(db, kOrderIndexPiece, {0, *newest}); !marked) return marked;
  }
  return run_all(db, partial_triggers());
}

Status fill_order_index(HistoryDb& db, std::int64_t after, std::int64_t up_to) {
  return exec(db,
              "INSERT INTO records_order_trigram_partial (rowid, order_no) "
              "SELECT id, order_no FROM records WHERE id > ?1 AND id <= ?2",
              after, up_to);
}

Status finish_order_index(HistoryDb& db) {
  auto present = has_order_index(db);
  if (!present) return present.failure();
  if (*present) return drop_order_index_build(db);
  for (const char* name : kPartialTriggerNames) {
    if (auto dropped = exec(db, concat({"DROP TRIGGER IF EXISTS ", name})); !dropped) return dropped;
  }
  if (auto renamed = exec(db, "ALTER TABLE records_order_trigram_partial RENAME TO records_order_trigram"); !renamed) {
    return renamed;
  }
  for (const char* sql : kTriggers) {
    if (auto done = exec(db, sql); !done) return done;
  }
  return remove_preparation_mark(db, kOrderIndexPiece);
}

Status drop_order_index_build(HistoryDb& db) {
  for (const char* name : kPartialTriggerNames) {
    if (auto dropped = exec(db, concat({"DROP TRIGGER IF EXISTS ", name})); !dropped) return dropped;
  }
  if (auto dropped = exec(db, "DROP TABLE IF EXISTS records_order_trigram_partial"); !dropped) return dropped;
  return forget_preparation_mark(db, kOrderIndexPiece);
}

Result<bool> has_order_index(HistoryDb& db) { return table_exists(db, kIndexTable); }

Status empty_order_index(HistoryDb& db) {
  auto present = has_order_index(db);
  if (!present) return present.failure();
  if (!*present) return success();
  if (auto dropped = exec(db, "DROP TABLE records_order_trigram"); !dropped) return dropped;
  db.trigram_counts().clear();
  return exec(db, kCreateIndex);
}

std::optional<std::string> order_index_match(std::string_view query) {
  const auto chars = code_points(query);
  if (!chars) return std::nullopt;
  std::string match;
  for (const auto& run : runs_between_wildcards(*chars)) {
    if (run.size() < 3) continue;
    if (!match.empty()) match += " AND ";
    match += fts5_string(run);
  }
  if (match.empty()) return std::nullopt;
  return match;
}

Result<std::optional<std::string>> narrow_order_index_match(HistoryDb& db, std::string_view query,
                                                            std::int64_t common) {
  auto phrases = order_index_match(query);
  if (!phrases) return std::optional<std::string>{};
  const std::vector<std::string> trigrams = run_trigrams(runs_between_wildcards(*code_points(query)));
  // Spread over the text when it has more than are counted.
  std::vector<std::pair<std::int64_t, std::string>> rare;
  const std::size_t counted = std::min(trigrams.size(), kMostTrigramsCounted);
  for (std::size_t k = 0; k < counted; ++k) {
    const std::string& token = trigrams[k * trigrams.size() / counted];
    auto rows = trigram_rows(db, token, common);
    if (!rows) return rows.failure();
    if (*rows == 0) return std::optional<std::string>(token);  // no row can match
    if (*rows < common) rare.emplace_back(*rows, token);
  }
  if (rare.empty()) return phrases;
  std::sort(rare.begin(), rare.end());
  std::string match;
  for (std::size_t k = 0; k < rare.size() && k < kMostTrigramsRequired; ++k) {
    match += k == 0 ? rare[k].second : " AND " + rare[k].second;
  }
  return std::optional<std::string>(std::move(match));
}

}  // namespace velkor
