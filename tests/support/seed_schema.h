#pragma once
// The history's table as the first version of the app made it, with its
// index of order numbers: what a year-old station upgrades from.
namespace velkor::testing {

inline constexpr const char* kSeedSchemaSql =
    "CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT, order_no TEXT NOT NULL, file_path TEXT NOT NULL, "
    "started_at TEXT NOT NULL, duration_sec INTEGER NOT NULL, file_size_mb REAL NOT NULL, scan_method TEXT NOT "
    "NULL, operator TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX idx_order ON records(order_no);";

}  // namespace velkor::testing
