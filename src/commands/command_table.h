#pragma once
// The table of the program's commands: each row's name, argument keys and
// body, the keys in decoding order.
#include <string_view>
#include <vector>

#include "commands/command_row.h"

namespace velkor {

const std::vector<CommandRow>& command_table();
const CommandRow* find_command(std::string_view name);

// Commands whose arguments may carry a password: their arguments are never
// written to any log.
bool command_args_are_secret(std::string_view name);

}  // namespace velkor
