#pragma once
// The JSON text of many records at once, each row exactly as
// record_to_json writes it (and then, in order, a few text fields more),
// without building the rows as objects first: a search answers with up to a
// thousand rows, and making, writing and freeing a thousand small objects
// cost more than the search itself. One row object is kept and its values
// overwritten for each record, so the texts reuse their memory.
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
  std::string text_;
  nlohmann::ordered_json row_;
  // The row's values, in place.
  std::int64_t* id_ = nullptr;
  std::string* order_no_ = nullptr;
  std::string* file_path_ = nullptr;
  std::string* started_at_ = nullptr;
  std::int64_t* duration_sec_ = nullptr;
  double* file_size_mb_ = nullptr;
  std::string* scan_method_ = nullptr;
  std::string* operator_ = nullptr;
  std::vector<std::string*> extra_;
  std::unique_ptr<Serializer> serializer_;
  bool first_ = true;
};

}  // namespace velkor
