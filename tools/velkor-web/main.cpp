// velkor-web: the shop's history, clips and evidence in a browser.
// Serves the History and Dashboard of a data directory (a station's own, or
// one of its own whose station settings name the shop's server and archive
// folder) over HTTPS beside the app, reading only. See velkor-web(1).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"
#include "web/sign_in/password_store.h"
#include "web/tls_identity.h"
#include "web/web_options.h"
#include "web/web_server.h"
#include "web/web_state.h"

namespace {

// One line from standard input; without echo when it is a terminal.
std::string read_secret_line(const char* prompt) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int set_password(const std::filesystem::path& data_dir) {
  const std::string password = read_secret_line("รหัสผ่านใหม่ของหน้าเว็บ: ");
  if (::isatty(STDIN_FILENO) == 1 && read_secret_line("ใส่รหัสผ่านอีกครั้ง: ") != password) {
    std::cerr << "รหัสผ่านสองครั้งไม่ตรงกัน ไม่ได้บันทึก\n";
    return 1;
  }
  if (auto saved = velkor::set_web_password(data_dir, password); !saved) {
    std::cerr << saved.error() << "\n";
    return 1;
  }
  std::cout << "บันทึกรหัสผ่านแล้ว (" << (data_dir / velkor::kWebPasswordFileName).string() << ")\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = velkor::parse_web_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << options.error() << "\n" << velkor::kWebUsage;
    return 2;
  }
  if (options->help) {
    std::cout << velkor::kWebUsage;
    return 0;
  }
  auto data_dir = velkor::web_data_dir(options->data_dir);
  if (!data_dir) {
    std::cerr << data_dir.error() << "\n";
    return 1;
  }
  if (options->set_password) return set_password(*data_dir);

  auto password_hash = velkor::load_web_password_hash(*data_dir);
  if (!password_hash) {
    std::cerr << password_hash.error() << "\n";
    return 1;
  }
  // Every thread made from here on inherits the lower priority: the
  // station's recording comes first.
  velkor::lower_this_process_priority();
  // The signals that end the program are taken by one thread of its own.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);

  velkor::WebServerSettings settings;
  settings.data_dir = *data_dir;
  settings.password_hash = *password_hash;
  settings.address = options->address;
  settings.port = options->port;
  settings.session_lifetime = std::chrono::seconds(options->session_seconds);
  if (!options->plain_http) {
    auto tls = velkor::tls_identity(*data_dir, options->cert_file, options->key_file);
    if (!tls) {
      std::cerr << tls.error() << "\n";
      return 1;
    }
    if (tls->made_now) std::cout << "made a self-signed certificate: " << tls->cert_file.string() << "\n";
    std::cout << "certificate SHA-256 fingerprint: " << tls->sha256_fingerprint << "\n";
    settings.tls = *tls;
  }
  auto server = velkor::WebServer::create(settings);
  if (!server) {
    std::cerr << server.error() << "\n";
    return 1;
  }
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&ending, &signal_number);
    (*server)->stop();
  });
  const bool bracketed = options->address.find(':') != std::string::npos;
  const std::string host = bracketed ? "[" + options->address + "]" : options->address;
  std::cout << "velkor-web serving " << data_dir->string() << " at " << (settings.tls ? "https" : "http") << "://"
            << host << ":" << (*server)->port() << "/" << std::endl;
  const bool served = (*server)->run();
  // The stopper waits for a signal; after a failed listen it gets one here.
  if (!served) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return served ? 0 : 1;
}
