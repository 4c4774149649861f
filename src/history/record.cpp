#include "history/record.h"

#include <array>
#include <charconv>
#include <cmath>

namespace velkor {

nlohmann::ordered_json record_to_json(const Record& r) {
  nlohmann::ordered_json j;
  j["id"] = r.id;
  j["order_no"] = r.order_no;
  j["file_path"] = r.file_path;
  j["started_at"] = r.started_at;
  j["duration_sec"] = r.duration_sec;
  j["file_size_mb"] = r.file_size_mb;
  j["scan_method"] = r.scan_method;
  j["operator"] = r.operator_name;
  j["cut_short"] = r.cut_short;
  j["bad_picture_sec"] = r.bad_picture_sec;
  return j;
}

double round_to_tenth(double value) { return std::round(value * 10.0) / 10.0; }

double size_in_mb(std::uintmax_t bytes) { return round_to_tenth(static_cast<double>(bytes) / 1048576.0); }

std::string bare_number(double value) {
  // Fixed notation without a precision is the shortest form that round-trips;
  // a double's fixed form needs at most about 330 characters.
  std::array<char, 400> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  return std::string(buf.data(), res.ptr);
}

}  // namespace velkor
