#pragma once
#include <string>

#include "base/result.h"

namespace velkor {

// Shows a saved clip selected in the file manager; answers once the file
// manager has been asked, without waiting for it.
Status reveal_in_folder(const std::string& file_path);

}  // namespace velkor
