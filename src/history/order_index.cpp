#include "history/order_index.h"

#include <vector>

#include "history/history_db.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

constexpr const char* kIndexTable = "records_order_trigram";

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

Status create_in_transaction(HistoryDb& db) {
  auto present = has_order_index(db);
  if (!present) return present.failure();
  if (!*present) {
    // A SQLite built without FTS5 or the trigram tokenizer (before 3.34)
    // cannot make the table: the history goes on without it.
    if (!exec(db, kCreateIndex)) return success();
    if (auto filled = exec(db, "INSERT INTO records_order_trigram (rowid, order_no) SELECT id, order_no FROM records");
        !filled) {
      return filled;
    }
  }
  for (const char* sql : kTriggers) {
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

}  // namespace

Status create_order_index(HistoryDb& db) {
  auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  if (Status created = create_in_transaction(db); !created) return created;
  return transaction->commit();
}

Result<bool> has_order_index(HistoryDb& db) {
  auto count =
      query_single_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", kIndexTable);
  if (!count) return count.failure();
  return *count > 0;
}

Status empty_order_index(HistoryDb& db) {
  auto present = has_order_index(db);
  if (!present) return present.failure();
  if (!*present) return success();
  if (auto dropped = exec(db, "DROP TABLE records_order_trigram"); !dropped) return dropped;
  return exec(db, kCreateIndex);
}

std::optional<std::string> order_index_match(std::string_view query) {
  const auto chars = code_points(query);
  if (!chars) return std::nullopt;
  std::string match;
  std::string run;
  std::size_t run_length = 0;
  const auto end_run = [&] {
    if (run_length >= 3) {
      // A phrase in double quotes, its own quotes doubled: every other
      // character is the text itself to FTS5.
      match += match.empty() ? "\"" : " AND \"";
      match += run;
      match += '"';
    }
    run.clear();
    run_length = 0;
  };
  for (std::string_view c : *chars) {
    if (c == "%" || c == "_") {
      end_run();
      continue;
    }
    run += c == "\"" ? "\"\"" : c;
    ++run_length;
  }
  end_run();
  if (match.empty()) return std::nullopt;
  return match;
}

}  // namespace velkor
