// Must not compile: the row names two keys for a body with one argument.
#include "commands/command_row.h"

namespace velkor {

CommandRow two_keys_one_argument() {
  return command("order_exists", {"orderNo", "extra"},
                 [](AppState&, std::string) -> CommandAnswer { return fail(""); });
}

}  // namespace velkor
