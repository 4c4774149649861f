// Must not compile: the body takes an argument type no decoder reads.
#include "commands/command_row.h"

namespace velkor {

CommandRow unknown_argument_type() {
  return command("cleanup_old", {"retentionDays"}, [](AppState&, double) -> CommandAnswer { return fail(""); });
}

}  // namespace velkor
