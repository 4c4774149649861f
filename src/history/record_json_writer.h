#pragma once
// The JSON text of many records at once, each row exactly as
// record_to_json writes it (and then, in order, a few text fields more),
// without building the rows as objects first: a search answers with up to a
// thousand rows, and making, writing and freeing a thousand small objects
// cost more than the search itself. Plain ASCII texts go out as they are;
// the library writes the others and the numbers of fractions.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/record.h"

namespace velkor {

class RecordJsonWriter {
 public:
  // `extra_keys`: the text fields every row has after the record's own.
  explicit RecordJsonWriter(std::initializer_list<const char*> extra_keys = {});
  ~RecordJsonWriter();
  RecordJsonWriter(const RecordJsonWriter&) = delete;
  RecordJsonWriter& operator=(const RecordJsonWriter&) = delete;

  // `extra`: the values of the extra keys, in their order.
  void add(const Record& record, std::initializer_list<std::string_view> extra = {});
  // The array's text (texts that are not UTF-8 written as the dispatcher
  // writes them, with U+FFFD); the writer is empty afterwards.
  std::string finish();

 private:
  struct Serializer;
  void add_text(std::string_view value);
  void add_integer(std::int64_t value);

  std::string text_;
  std::vector<std::string> keys_;     // each with its colon, quoted as JSON
  nlohmann::ordered_json text_json_;  // kept, so that its buffer is reused
  nlohmann::ordered_json real_json_;
  std::unique_ptr<Serializer> serializer_;
  bool first_ = true;
};

}  // namespace velkor
