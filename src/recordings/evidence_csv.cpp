/*
 * Builds the whole CSV in memory, quoting text fields and writing numbers bare.
 */
#include "recordings/evidence_csv.h"

namespace velkor {
namespace {

// Quotes inside the text are doubled, so a"b becomes "a""b"; commas and line breaks can then stay
// as they are.
void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string evidence_csv(const std::vector<Record>& records, const std::vector<std::string>* stations) {
  std::string out =
      "\xEF\xBB\xBF"
      "order_no,started_at,duration_sec,file_size_mb,scan_method,operator,file_path";
  if (stations) out += ",station";
  // Columns added later come last, so a reader of the older list finds its columns where they were.
  out += ",cut_short,bad_picture_sec\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    append_quoted(out, r.order_no);
    out += ',';
    append_quoted(out, r.started_at);
    out += ',';
    out += std::to_string(r.duration_sec);
    out += ',';
    out += bare_number(r.file_size_mb);
    out += ',';
    append_quoted(out, r.scan_method);
    out += ',';
    append_quoted(out, r.operator_name);
    out += ',';
    append_quoted(out, r.file_path);
    if (stations) {
      out += ',';
      // `stations` runs parallel to `records` and must be at least as long.
      append_quoted(out, (*stations)[i]);
    }
    // Brings the commas on both sides: a cut-short clip with 3 bad seconds ends in ",1,3".
    out += r.cut_short ? ",1," : ",0,";
    out += std::to_string(r.bad_picture_sec);
    out += '\n';
  }
  return out;
}

}  // namespace velkor
