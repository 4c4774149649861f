/*
 * Builds a JSON array of records in one growing string. The constructor prepares the quoted keys
 * once, add() writes each row's values by position against them, and finish() hands over the text
 * and starts a new array. Simple texts and integers are appended directly, while the JSON library
 * writes the rest into the same string.
 */
#include "history/record_json_writer.h"

#include <array>
#include <charconv>
#include <utility>

namespace velkor {

using Json = nlohmann::ordered_json;

// The adapter keeps a reference to the string it is given, the writer's `text_`, so that object
// must stay in place for as long as the serializer lives.
struct RecordJsonWriter::Serializer {
  explicit Serializer(std::string& out)
      : writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace) {}
  nlohmann::detail::serializer<Json> writer;
};

namespace {

// A text whose JSON form is itself in quotes: printable ASCII without a
// quote or a backslash, as most order numbers, paths and times are.
bool written_as_is(std::string_view text) {
  for (const char c : text) {
    // Bytes above 0x7f are caught whether char is signed or not: they are either negative, so
    // below 0x20, or above 0x7e.
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

// The two JSON values get their types here, because get_ref later throws on a value of another
// type.
RecordJsonWriter::RecordJsonWriter(std::initializer_list<const char*> extra_keys)
    : text_json_(std::string()), real_json_(0.0), serializer_(std::make_unique<Serializer>(text_)) {
  // The keys in record_to_json's order, then the extra ones.
  const Json row = record_to_json(Record{});
  for (const auto& [key, value] : row.items()) keys_.push_back(Json(key).dump() + ":");
  for (const char* key : extra_keys) keys_.push_back(Json(key).dump() + ":");
  text_.push_back('[');
}

RecordJsonWriter::~RecordJsonWriter() = default;

void RecordJsonWriter::add_text(std::string_view value) {
  if (written_as_is(value)) {
    text_.push_back('"');
    text_ += value;
    text_.push_back('"');
    return;
  }
  // Escapes, and bytes that are not UTF-8 replaced, by the library.
  text_json_.get_ref<std::string&>() = value;
  serializer_->writer.dump(text_json_, false, false, 0);
}

void RecordJsonWriter::add_integer(std::int64_t value) {
  std::array<char, 24> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  text_.append(digits.data(), written.ptr);
}

// Values are matched to keys by order alone, so a field added or moved in record_to_json needs the
// same change here.
void RecordJsonWriter::add(const Record& record, std::initializer_list<std::string_view> extra) {
  text_.push_back(first_ ? '{' : ',');
  if (!first_) text_.push_back('{');
  first_ = false;
  std::size_t key = 0;
  const auto next_key = [&] {
    if (key > 0) text_.push_back(',');
    text_ += keys_[key++];
  };
  next_key();
  add_integer(record.id);
  next_key();
  add_text(record.order_no);
  next_key();
  add_text(record.file_path);
  next_key();
  add_text(record.started_at);
  next_key();
  add_integer(record.duration_sec);
  next_key();
  // The library's shortest form of a double (4.0, 0.30000000000000004).
  real_json_.get_ref<Json::number_float_t&>() = record.file_size_mb;
  serializer_->writer.dump(real_json_, false, false, 0);
  next_key();
  add_text(record.scan_method);
  next_key();
  add_text(record.operator_name);
  next_key();
  text_ += record.cut_short ? "true" : "false";
  next_key();
  add_integer(record.bad_picture_sec);
  auto value = extra.begin();
  // Missing extra values become empty strings, so each row has every key; surplus ones are
  // ignored.
  while (key < keys_.size()) {
    next_key();
    add_text(value != extra.end() ? *value++ : std::string_view());
  }
  text_.push_back('}');
}

std::string RecordJsonWriter::finish() {
  text_.push_back(']');
  std::string done = std::move(text_);
  // A moved-from string has unspecified contents, so it is cleared before reuse. With no rows
  // added, the result is [].
  text_.clear();
  text_.push_back('[');
  first_ = true;
  return done;
}

}  // namespace velkor
