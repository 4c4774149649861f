#include "history/record_json_writer.h"

#include <utility>

namespace velkor {

using Json = nlohmann::ordered_json;

struct RecordJsonWriter::Serializer {
  explicit Serializer(std::string& out)
      : writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace) {}
  nlohmann::detail::serializer<Json> writer;
};

RecordJsonWriter::RecordJsonWriter(std::initializer_list<const char*> extra_keys)
    : row_(record_to_json(Record{})), serializer_(std::make_unique<Serializer>(text_)) {
  for (const char* key : extra_keys) row_[key] = std::string();
  // Taken after every key is in: the row never grows again, so these stay put.
  for (const char* key : extra_keys) extra_.push_back(&row_[key].get_ref<std::string&>());
  id_ = &row_["id"].get_ref<Json::number_integer_t&>();
  order_no_ = &row_["order_no"].get_ref<std::string&>();
  file_path_ = &row_["file_path"].get_ref<std::string&>();
  started_at_ = &row_["started_at"].get_ref<std::string&>();
  duration_sec_ = &row_["duration_sec"].get_ref<Json::number_integer_t&>();
  file_size_mb_ = &row_["file_size_mb"].get_ref<Json::number_float_t&>();
  scan_method_ = &row_["scan_method"].get_ref<std::string&>();
  operator_ = &row_["operator"].get_ref<std::string&>();
  text_.push_back('[');
}

RecordJsonWriter::~RecordJsonWriter() = default;

void RecordJsonWriter::add(const Record& record, std::initializer_list<std::string_view> extra) {
  // Assigned in place, so that each text keeps its buffer from the row before.
  *id_ = record.id;
  *order_no_ = record.order_no;
  *file_path_ = record.file_path;
  *started_at_ = record.started_at;
  *duration_sec_ = record.duration_sec;
  *file_size_mb_ = record.file_size_mb;
  *scan_method_ = record.scan_method;
  *operator_ = record.operator_name;
  auto value = extra.begin();
  for (std::string* field : extra_) *field = value != extra.end() ? *value++ : std::string_view();
  if (!first_) text_.push_back(',');
  first_ = false;
  serializer_->writer.dump(row_, false, false, 0);
}

std::string RecordJsonWriter::finish() {
  text_.push_back(']');
  std::string done = std::move(text_);
  text_.clear();
  text_.push_back('[');
  first_ = true;
  return done;
}

}  // namespace velkor
