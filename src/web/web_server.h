#pragma once
// The web view of the history: the page, a sign-in, and an HTTP interface
// to the reading commands, the clips (with range requests) and the evidence
// ZIP, all refused (401) without a session.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "web/tls_identity.h"

namespace velkor {

struct WebServerSettings {
  std::filesystem::path data_dir;
  std::string password_hash;
  std::string address;
  int port = 0;
  std::optional<TlsIdentity> tls;  // none: plain HTTP (loopback only)
  std::chrono::seconds session_lifetime{0};
};

class WebServer {
 public:
  static Result<std::unique_ptr<WebServer>> create(const WebServerSettings& settings);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // The port bound (the one asked for, or the free one picked for 0).
  int port() const;
  // Serves until stop().
  bool run();
  void stop();

 private:
  struct Impl;
  explicit WebServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkor
