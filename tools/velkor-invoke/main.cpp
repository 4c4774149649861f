// velkor-invoke COMMAND [ARGS]
// Runs the start-up hook (same data directory as the app, honouring
// XDG_DATA_HOME), dispatches one command with ARGS (a JSON object text,
// default {}; @FILE reads it from a file), prints the JSON result on standard
// output and exits 0, or prints the error text on standard error and exits 1.
// Clips waiting for the archive folder are copied, and rows queued for a
// shared history server pushed, before it exits.
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/startup.h"
#include "commands/dispatcher.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: velkor-invoke COMMAND [ARGS|@FILE]\n";
    return 2;
  }
  std::string args = "{}";
  if (argc == 3) {
    args = argv[2];
    if (!args.empty() && args[0] == '@') {
      std::ifstream in(args.substr(1), std::ios::binary);
      if (!in) {
        std::cerr << "cannot read " << args.substr(1) << "\n";
        return 2;
      }
      args.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  auto startup = velkor::run_startup_hook();
  if (startup.error) {
    std::cerr << startup.error->fatal_text() << "\n";
    return 1;
  }
  const auto reply = velkor::dispatch_command(startup.state.get(), argv[1], args);
  // A one-shot command leaves nothing queued while the archive folder and
  // the shared history server can be reached (the archived copies' paths
  // travel to the server too, so the copies go first).
  startup.state->archiver->flush(std::chrono::seconds(60));
  startup.state->shared->flush(std::chrono::seconds(15));
  if (reply.ok()) {
    std::cout << reply.text << "\n";
    return 0;
  }
  std::cerr << reply.text << "\n";
  return 1;
}
