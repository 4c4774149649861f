#pragma once
// A time-stamping authority for the tests, made by the test: a root CA and
// a time-stamping certificate under it (and a second, stranger pair that no
// station trusts), `openssl ts -reply` to answer requests, and on demand the
// same authority over HTTP on 127.0.0.1 (tests/support/local_tsa.py).
// Every helper program runs on the real clock, also when the test itself
// runs under faketime.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#ifndef VELKOR_TEST_SOURCE_DIR
#error "VELKOR_TEST_SOURCE_DIR names the tests/ folder"
#endif

namespace velkor::testing {

class TestTsa {
 public:
  // Helper programs see the real time: faketime's library is not passed on.
  static constexpr const char* kRealTime = "env -u LD_PRELOAD -u FAKETIME ";

  TestTsa() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("velkor-tsa-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    make_authority("trusted", "Velkor Test Root", "Velkor Test TSA");
    make_authority("stranger", "Stranger Root", "Stranger TSA");
  }
  ~TestTsa() {
    stop_server();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TestTsa(const TestTsa&) = delete;
  TestTsa& operator=(const TestTsa&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // The root a station is told to trust (the settings' CA file).
  std::string ca_file() const { return (dir_ / "trusted" / "ca.pem").string(); }
  static constexpr const char* kAuthorityName = "Velkor Test TSA";

  // The authority's answer to a request (DER in, DER out).
  std::string reply(const std::string& request_der, const std::string& who = "trusted") const {
    write(dir_ / "request.tsq", request_der);
    run(std::string(kRealTime) + "openssl ts -reply -config " + quoted(dir_ / who / "tsa.cnf") + " -queryfile " +
        quoted(dir_ / "request.tsq") + " -out " + quoted(dir_ / "reply.tsr") + " 2>/dev/null");
    return read(dir_ / "reply.tsr");
  }
  // A request made by openssl itself for `digest_hex`, with its own nonce.
  std::string openssl_request(const std::string& digest_hex, const std::string& algorithm = "sha256") const {
    run(std::string(kRealTime) + "openssl ts -query -" + algorithm + " -digest " + digest_hex + " -cert -out " +
        quoted(dir_ / "other.tsq") + " 2>/dev/null");
    return read(dir_ / "other.tsq");
  }

  // Starts the authority over HTTP; its address is url().
  void serve() {
    const auto port_file = dir_ / "port";
    run(std::string(kRealTime) + "python3 " +
        quoted(std::filesystem::path(VELKOR_TEST_SOURCE_DIR) / "support" / "local_tsa.py") + " --dir " + quoted(dir_) +
        " --config " + quoted(dir_ / "trusted" / "tsa.cnf") + " --port-file " + quoted(port_file) + " 2>" +
        quoted(dir_ / "server.log") + " &");
    for (int i = 0; i < 200 && !std::filesystem::exists(port_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(port_file);
    if (!(in >> port_ >> pid_)) throw std::runtime_error("the local time-stamping authority did not start");
  }
  void stop_server() {
    if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGTERM);
    pid_ = 0;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tsa"; }
  // "ok" or "down" (HTTP 503).
  void set_mode(const std::string& mode) const { write(dir_ / "mode", mode); }
  // Granted replies the HTTP authority has sent.
  int granted() const {
    std::ifstream in(dir_ / "granted");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  static std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  // A root and a time-stamping certificate under it, and the configuration
  // `openssl ts -reply` signs with.
  void make_authority(const std::string& who, const std::string& root_name, const std::string& tsa_name) {
    const auto d = dir_ / who;
    std::filesystem::create_directories(d);
    write(d / "tsa.ext",
          "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
          "extendedKeyUsage=critical,timeStamping\n");
    const std::string ssl = std::string(kRealTime) + "openssl ";
    run(ssl + "req -x509 -newkey rsa:2048 -nodes -keyout " + quoted(d / "ca.key") + " -out " + quoted(d / "ca.pem") +
        " -days 30 -subj " + quoted("/CN=" + root_name) +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null");
    run(ssl + "req -newkey rsa:2048 -nodes -keyout " + quoted(d / "tsa.key") + " -out " + quoted(d / "tsa.csr") +
        " -subj " + quoted("/O=Velkor Tests/CN=" + tsa_name) + " 2>/dev/null");
    run(ssl + "x509 -req -in " + quoted(d / "tsa.csr") + " -CA " + quoted(d / "ca.pem") + " -CAkey " +
        quoted(d / "ca.key") + " -CAcreateserial -out " + quoted(d / "tsa.pem") + " -days 30 -extfile " +
        quoted(d / "tsa.ext") + " 2>/dev/null");
    write(d / "tsa.cnf",
          "[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\n"
          "serial = " +
              (d / "serial").string() +
              "\n"
              "crypto_device = builtin\n"
              "signer_cert = " +
              (d / "tsa.pem").string() +
              "\n"
              "certs = " +
              (d / "ca.pem").string() +
              "\n"
              "signer_key = " +
              (d / "tsa.key").string() +
              "\n"
              "signer_digest = sha256\n"
              "default_policy = 1.3.6.1.4.1.99999.1\n"
              "digests = sha256\n"
              "accuracy = secs:1\n"
              "ordering = no\n"
              "tsa_name = yes\n"
              "ess_cert_id_chain = no\n"
              "ess_cert_id_alg = sha256\n");
  }

  std::filesystem::path dir_;
  int port_ = 0;
  long pid_ = 0;
};

}  // namespace velkor::testing
