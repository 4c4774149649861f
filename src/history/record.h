#pragma once
// One saved clip: one row of `records`, and its JSON form.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace velkor {

// The fields of a clip's row that every answer shows, in column order.
struct RecordFields {
  std::string order_no;
  std::string file_path;
  std::string started_at;
  std::int64_t duration_sec = 0;
  double file_size_mb = 0.0;
  std::string scan_method;
  std::string operator_name;  // the `operator` column
  // The recording camera went away during the recording: the clip ends where
  // its picture ended, before the packer stopped it.
  bool cut_short = false;
  // Seconds of the recording whose picture was black or stood still.
  std::int64_t bad_picture_sec = 0;

  bool operator==(const RecordFields&) const = default;
};

struct Record : RecordFields {
  std::int64_t id = 0;

  bool operator==(const Record&) const = default;
};

// The search filter: an empty text switches its filter off.
struct HistoryFilter {
  std::string query;
  std::string dateFrom;
  std::string dateTo;
};

nlohmann::ordered_json record_to_json(const Record& r);

// Sizes in MiB to one decimal, halves away from zero.
double round_to_tenth(double value);
double size_in_mb(std::uintmax_t bytes);

// The shortest decimal that reads back as the same double, never with an
// exponent or trailing zeros: 12.3, 4, 0 (the CSV's and the server's form).
std::string bare_number(double value);

}  // namespace velkor
