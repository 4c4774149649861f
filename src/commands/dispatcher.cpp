/*
 * Turns a command name and its argument text into one reply: it finds the row, parses the
 * arguments, puts a separately received byte array in its place, and lets the row decode them and
 * run the body.
 */
#include "commands/dispatcher.h"

#include "commands/args_object.h"
#include "commands/byte_array_scanner.h"
#include "commands/command_table.h"

namespace velkor {

CommandReply dispatch_command(AppState* state, std::string_view name, std::string_view args_json) {
  return dispatch_command(state, name, args_json, std::nullopt);
}

bool append_byte_array_piece(std::string_view piece, std::vector<std::uint8_t>& out) {
  std::string wrapped;
  wrapped.reserve(piece.size() + 2);
  wrapped.push_back('[');
  wrapped.append(piece);
  wrapped.push_back(']');
  auto scanned = scan_byte_array(wrapped);
  // The end must match too: the piece "1],[2" wraps to "[1],[2]", where the scan stops at 3 of 7.
  // Blanks alone are refused, an empty piece is not.
  if (!scanned || scanned->end != wrapped.size() || (scanned->bytes.empty() && !piece.empty())) return false;
  out.insert(out.end(), scanned->bytes.begin(), scanned->bytes.end());
  return true;
}

CommandReply dispatch_command(AppState* state, std::string_view name, std::string_view args_json,
                              std::optional<ByteArrayArgument> byte_array) {
  const CommandRow* row = find_command(name);
  if (row == nullptr) return {CommandReply::Status::NotFound, "Command " + std::string(name) + " not found"};

  auto parsed = parse_args_object(args_json);
  if (parsed && byte_array) {
    ArgsValue value;
    value.scanned_bytes = std::move(byte_array->bytes);
    parsed->insert_or_assign(byte_array->key, std::move(value));
  }
  // Only a row with keys looks at the arguments, so without keys a parse error must be answered
  // here.
  if (!parsed && row->keys.empty()) {
    return {CommandReply::Status::Failed,
            "invalid args for command `" + std::string(row->name) + "`: " + parsed.error()};
  }
  auto result = row->run(state, parsed);
  if (!result) return {CommandReply::Status::Failed, result.error()};
  return {CommandReply::Status::Ok, std::move(*result)};
}

}  // namespace velkor
