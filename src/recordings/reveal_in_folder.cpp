/*
 * Passes the path on unchanged and returns the file manager's status.
 */
#include "recordings/reveal_in_folder.h"

#include "platform/file_manager_reveal.h"

namespace velkor {

Status reveal_in_folder(const std::string& file_path) { return reveal_in_file_manager(file_path); }

}  // namespace velkor
