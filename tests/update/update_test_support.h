#pragma once
// Shared fixtures of the updater tests: a scratch folder, a test certificate
// authority with a server certificate for 127.0.0.1, a local HTTPS file
// server, and Minisign key pairs made with the real `minisign` tool.
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <string>

#include "update/https_fetcher.h"

namespace velkor::update::test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);

// Runs a program to its end; fails the current test (and answers false) when
// it cannot start or exits non-zero.
bool run_tool(const QString& program, const QStringList& arguments);

// Runs the event loop until `done` answers true; fails the test if that takes
// longer than a generous guard (the network here is loopback only).
void run_until(const std::function<bool()>& done);

struct MinisignKeyPair {
  fs::path public_key_file;
  fs::path secret_key_file;
  std::string public_key_base64;  // Base64 of the public-key file, as configured
};

enum class SignatureKind { Prehashed, Legacy };

// Everything that is costly to make is made once per test run.
class TestWorld {
 public:
  static TestWorld& get();

  const fs::path& scratch() const { return scratch_; }
  // The folder the HTTPS server serves.
  const fs::path& served() const { return served_; }
  // https://127.0.0.1:<port>/ + path
  QUrl url(const std::string& path) const;
  int port() const { return port_; }
  // Every request the server has answered so far, a line each
  // ("... \"GET /path HTTP/1.1\" 200 -").
  std::string request_log() const;
  // Trusts the test authority; without it the server's certificate is unknown.
  TlsTrust trust() const;

  const MinisignKeyPair& release_key() const { return release_key_; }
  const MinisignKeyPair& other_key() const { return other_key_; }

  // Base64 of the Minisign signature file of `file`, as a manifest carries it.
  std::string sign(const fs::path& file, const MinisignKeyPair& key, SignatureKind kind = SignatureKind::Prehashed,
                   const std::string& trusted_comment = "test release") const;

  ~TestWorld();

 private:
  TestWorld();
  MinisignKeyPair make_key_pair(const std::string& name) const;

  fs::path scratch_;
  fs::path served_;
  QList<QSslCertificate> authority_;
  MinisignKeyPair release_key_;
  MinisignKeyPair other_key_;
  qint64 server_pid_ = 0;
  int port_ = 0;
};

}  // namespace velkor::update::test
