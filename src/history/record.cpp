#include "history/record.h"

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
  return j;
}

double round_to_tenth(double value) { return std::round(value * 10.0) / 10.0; }

double size_in_mb(std::uintmax_t bytes) { return round_to_tenth(static_cast<double>(bytes) / 1048576.0); }

}  // namespace velkor
