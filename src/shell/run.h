#pragma once

namespace velkor {

// The application: builds the window, the web view and the command bridge,
// runs the start-up hook and the event loop until the window is closed.
// Returns the process exit code.
int run(int argc, char** argv);

}  // namespace velkor
