#pragma once
#include <string>

#include "base/result.h"

namespace velkor {

// Shows the file selected in the desktop's file manager, without waiting for
// it and without testing the path first. Windows: explorer /select,<path>.
// Linux: the file manager's org.freedesktop.FileManager1.ShowItems on the
// session bus; when none answers there, xdg-open on the file's folder.
// Fails with the operating system's text only when nothing could be started.
Status reveal_in_file_manager(const std::string& file_path);

}  // namespace velkor
