#pragma once
// A real PostgreSQL server in a temporary folder on a free port, for the
// tests and benchmarks of the shared history. Run as root, the server runs
// as the `postgres` user (it refuses root). TCP connections need the
// password; the local socket is trusted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace velkor::testing {

class TempPostgres {
 public:
  static constexpr const char* kUser = "velkor";
  static constexpr const char* kPassword = "station-secret";

  TempPostgres() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("velkor-pg-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    std::ofstream(dir_ / "pw") << kPassword << "\n";
    if (::geteuid() == 0) {
      run_or_throw("chown postgres:postgres " + quoted(dir_) + " " + quoted(dir_ / "pw"));
      as_server_user_ = "runuser -u postgres -- ";
    }
    // C.UTF-8, as a cluster that Debian's own tools make on a machine set to
    // no other locale: Thai letters are letters to the trigram index (in
    // the C locale only ASCII is), and ordering stays by code point.
    run_or_throw(as_server_user_ + bin("initdb") + " -D " + quoted(data()) + " -U " + kUser +
                 " -E UTF8 --locale=C.UTF-8 --auth-local=trust --auth-host=scram-sha-256 --pwfile=" +
                 quoted(dir_ / "pw") + " > " + quoted(dir_ / "initdb.log") + " 2>&1");
    // Another program may take the free port before the server binds it.
    for (int attempt = 0; !running_; ++attempt) {
      port_ = free_port();
      if (try_start()) break;
      if (attempt == 4) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        throw std::runtime_error("the test PostgreSQL server did not start; see its log");
      }
    }
  }
  ~TempPostgres() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempPostgres(const TempPostgres&) = delete;
  TempPostgres& operator=(const TempPostgres&) = delete;

  // Starts again on the same port (the stations keep its address).
  void start() {
    if (!try_start()) throw std::runtime_error("the test PostgreSQL server did not start again");
  }
  void stop() {
    if (!running_) return;
    std::system(
        (as_server_user_ + bin("pg_ctl") + " -D " + quoted(data()) + " -m fast -w stop > /dev/null 2>&1").c_str());
    running_ = false;
  }

  bool try_start() {
    const std::string command = as_server_user_ + bin("pg_ctl") + " -D " + quoted(data()) + " -l " +
                                quoted(dir_ / "server.log") + " -w -o \"-p " + std::to_string(port_) + " -k " +
                                dir_.string() + " -c listen_addresses=127.0.0.1\" start > /dev/null";
    running_ = std::system(command.c_str()) == 0;
    return running_;
  }

  std::string uri(const std::string& password = kPassword) const {
    return "postgresql://" + std::string(kUser) + ":" + password + "@127.0.0.1:" + std::to_string(port_) + "/postgres";
  }
  int port() const { return port_; }

 private:
  static std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
  std::filesystem::path data() const { return dir_ / "data"; }

  static std::string bin(const std::string& tool) {
    std::filesystem::path best;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
      if (std::filesystem::exists(entry.path() / "bin" / tool) && entry.path() > best) best = entry.path();
    }
    if (best.empty()) throw std::runtime_error("PostgreSQL's " + tool + " is not installed");
    return (best / "bin" / tool).string();
  }

  static void run_or_throw(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  static int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
  }

  std::filesystem::path dir_;
  std::string as_server_user_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace velkor::testing
