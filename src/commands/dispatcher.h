#pragma once
// The one entry the shell calls for each of the program's own commands:
// a command name and the argument object's JSON text in, the JSON text of
// the result or one error text out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct AppState;

struct CommandReply {
  enum class Status {
    Ok,        // text is the result's JSON text
    Failed,    // text is the error text (argument message or the body's error)
    NotFound,  // the name is not in the table; text is "Command X not found"
  };
  Status status = Status::Ok;
  std::string text;

  bool ok() const { return status == Status::Ok; }
};

// Commands that read AppState need it non-null; the shell runs the start-up
// hook before the first command.
CommandReply dispatch_command(AppState* state, std::string_view name, std::string_view args_json);

// A byte-array argument that arrived on its own, already decoded from its
// JSON array text piece by piece (a long clip), so the whole argument text
// never has to exist at once. It takes the place of `key` in the object.
struct ByteArrayArgument {
  std::string key;
  std::vector<std::uint8_t> bytes;
};
CommandReply dispatch_command(AppState* state, std::string_view name, std::string_view args_json,
                              std::optional<ByteArrayArgument> byte_array);

// Decodes one piece of a byte array's JSON text: numbers 0..255 separated by
// commas, without the brackets ("1,2,255"). Appends them to `out`; false when
// the piece is not such a list.
bool append_byte_array_piece(std::string_view piece, std::vector<std::uint8_t>& out);

}  // namespace velkor
