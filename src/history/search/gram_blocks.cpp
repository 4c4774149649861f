/*
 * Keeps a table of which characters and pairs occur in the order numbers of each 1024-id block,
 * and turns a search text into the id spans worth reading. A build begins with the tables,
 * triggers and mark, fills ranges of existing rows, then removes the mark. Triggers and fill steps
 * share the same piece-splitting SQL, so new and old rows are split alike. A search cuts its text
 * with like_pattern_grams and passes the result to blocks_holding, which relies on both sides
 * folding letters the same way.
 */
#include "history/search/gram_blocks.h"

#include <algorithm>

#include "base/concat.h"
#include "history/history_db.h"
#include "history/preparation/preparation_marks.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// An order number is split into its pieces by a join with the positions
// 1..256 (a trigger may not use WITH). A longer one marks its block with the
// empty piece, which stands for every piece: the block is always read.
constexpr int kLongestSplitNumber = 256;

// The primary key keeps a piece once per block, which lets blocks_holding count rows to count
// distinct pieces.
constexpr const char* kCreateGramTable =
    "CREATE TABLE IF NOT EXISTS records_gram_blocks (gram TEXT NOT NULL, block INTEGER NOT NULL, "
    "PRIMARY KEY (gram, block)) WITHOUT ROWID";
constexpr const char* kCreateGramPositions =
    "CREATE TABLE IF NOT EXISTS records_gram_positions (n INTEGER PRIMARY KEY)";
constexpr const char* kFillGramPositions =
    "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < ?1) "
    "INSERT OR IGNORE INTO records_gram_positions (n) SELECT n FROM k";

// The pieces of the order numbers `number` of the rows `source`, with their
// blocks. lower() folds ASCII letters only, as LIKE does.
std::string gram_pieces_of(std::string_view number, std::string_view id, std::string_view source) {
  // Id 2050 with number "S-19" gives s, -, 1, 9 and s-, -1, 19, under block 2 (2050 >> 10). At 257
  // characters the last one has no position, so the empty piece is added.
  const std::string longest = std::to_string(kLongestSplitNumber);
  return concat({"SELECT substr(lower(",
                 number,
                 "), p.n, 1) AS gram, ",
                 id,
                 " >> 10 AS block FROM ",
                 source,
                 " JOIN records_gram_positions p ON p.n <= length(",
                 number,
                 ") UNION ALL SELECT substr(lower(",
                 number,
                 "), p.n, 2), ",
                 id,
                 " >> 10 FROM ",
                 source,
                 " JOIN records_gram_positions p ON p.n < length(",
                 number,
                 ") UNION ALL SELECT '', ",
                 id,
                 " >> 10 FROM ",
                 source,
                 " WHERE length(",
                 number,
                 ") > ",
                 longest});
}

// WHERE true: an upsert after a SELECT needs one to parse.
std::string take_in_grams(const std::string& pieces) {
  // Pieces a block already has are skipped, so taking in a row twice changes nothing.
  return concat({"INSERT INTO records_gram_blocks (gram, block) SELECT DISTINCT gram, block FROM (", pieces,
                 ") WHERE true ON CONFLICT DO NOTHING"});
}

std::string gram_trigger(std::string_view name, std::string_view event) {
  // A trigger's own row is NEW; "(SELECT 1)" gives the joins a row to stand on.
  return concat({"CREATE TRIGGER IF NOT EXISTS ", name, " ", event, " ON records BEGIN ",
                 take_in_grams(gram_pieces_of("NEW.order_no", "NEW.id", "(SELECT 1)")), "; END"});
}

}  // namespace

Status begin_gram_blocks(HistoryDb& db) {
  auto present = table_exists(db, "records_gram_blocks");
  if (!present) return present.failure();
  if (*present) return success();  // complete, or being filled under its mark
  for (const char* sql : {kCreateGramTable, kCreateGramPositions}) {
    if (auto made = exec(db, sql); !made) return made;
  }
  // The positions must be there before a trigger fires: joined with an empty table, a new row
  // would add no pieces and its block could be skipped wrongly.
  if (auto filled = exec(db, kFillGramPositions, std::int64_t{kLongestSplitNumber}); !filled) return filled;
  for (const std::string& made_trigger :
       {gram_trigger("records_gram_blocks_filed", "AFTER INSERT"),
        gram_trigger("records_gram_blocks_renamed", "AFTER UPDATE OF id, order_no")}) {
    if (auto made = exec(db, made_trigger); !made) return made;
  }
  return begin_filled_piece(db, kGramBlocksPiece);
}

Status fill_gram_blocks(HistoryDb& db, std::int64_t after, std::int64_t up_to) {
  // The source is pasted into three SELECTs; numbered parameters let one pair of bound values
  // serve them all.
  static const std::string kFill = take_in_grams(
      gram_pieces_of("r.order_no", "r.id", "(SELECT id, order_no FROM records WHERE id > ?1 AND id <= ?2) r"));
  return exec(db, kFill, after, up_to);
}

Status finish_gram_blocks(HistoryDb& db) { return remove_preparation_mark(db, kGramBlocksPiece); }

Status drop_gram_blocks(HistoryDb& db) {
  // The triggers belong to `records`, so dropping the pieces' table would leave them behind, and
  // inserts into `records` would then fail.
  for (const char* sql :
       {"DROP TRIGGER IF EXISTS records_gram_blocks_filed", "DROP TRIGGER IF EXISTS records_gram_blocks_renamed",
        "DROP TABLE IF EXISTS records_gram_blocks", "DROP TABLE IF EXISTS records_gram_positions"}) {
    if (auto done = exec(db, sql); !done) return done;
  }
  return forget_preparation_mark(db, kGramBlocksPiece);
}

Result<bool> has_gram_blocks(HistoryDb& db) { return filled_piece_ready(db, "records_gram_blocks", kGramBlocksPiece); }

std::vector<std::string> like_pattern_grams(std::string_view query) {
  std::vector<std::string> grams;
  const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const auto wildcard = [](char c) { return c == '%' || c == '_'; };
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char c = query[i];
    if (wildcard(c) || !ascii(c)) continue;
    // A character in a pair gets no piece of its own, as the pair implies it: "s_-1%9" gives "s",
    // "-1" and "9".
    const bool pairs_before = i > 0 && ascii(query[i - 1]) && !wildcard(query[i - 1]);
    const bool pairs_after = i + 1 < query.size() && ascii(query[i + 1]) && !wildcard(query[i + 1]);
    if (pairs_after) grams.push_back({folded(c), folded(query[i + 1])});
    if (!pairs_before && !pairs_after) grams.emplace_back(1, folded(c));
  }
  // Duplicates must go: blocks_holding compares the number of pieces with the distinct ones found,
  // so a repeated piece would rule out every fully split block.
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}

Result<std::vector<IdSpan>> blocks_holding(HistoryDb& db, const std::vector<std::string>& grams, const IdSpan& within) {
  std::string sql = "SELECT block FROM records_gram_blocks WHERE block BETWEEN ?1 >> 10 AND ?2 >> 10 AND gram IN (";
  for (std::size_t i = 0; i < grams.size(); ++i) sql += (i == 0 ? "?" : ", ?") + std::to_string(i + 4);
  // Blocks marked with the empty piece are added whatever else they hold; UNION drops those found
  // both ways.
  sql +=
      ") GROUP BY block HAVING count(*) = ?3 UNION SELECT block FROM records_gram_blocks "
      "WHERE gram = '' AND block BETWEEN ?1 >> 10 AND ?2 >> 10 ORDER BY block DESC";
  auto st = Statement::prepare(db, sql);
  if (!st) return st.failure();
  if (auto bound = st->bind(within.first, within.last, static_cast<std::int64_t>(grams.size())); !bound) {
    return bound.failure();
  }
  for (std::size_t i = 0; i < grams.size(); ++i) {
    if (auto bound = st->bind_text(static_cast<int>(i) + 4, grams[i]); !bound) return bound.failure();
  }
  std::vector<IdSpan> spans;
  Status read = each_row(*st, [&]() -> Status {
    auto block = st->column_int(0);
    if (!block) return block.failure();
    const std::int64_t first = std::max(*block << 10, within.first);
    const std::int64_t last = std::min((*block << 10) + 1023, within.last);
    // Blocks come highest first, so a neighbour extends the last span downwards: 5, 4 and 2 give
    // 4096–6143 and 2048–3071.
    if (!spans.empty() && spans.back().first == last + 1) {
      spans.back().first = first;
    } else {
      spans.push_back({first, last});
    }
    return success();
  });
  if (!read) return read.failure();
  return spans;
}

}  // namespace velkor
