#pragma once
// A TCP proxy on 127.0.0.1 in front of a test server that can go silent the
// way a switched-off NAS or a hung server process does: connections are
// still accepted and the bytes sent are taken and held, but nothing ever
// comes back. Told to answer again, it drops what it held (those links are
// dead, as after a real outage) and forwards new connections as before.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velkor::testing {

class SilentProxy {
 public:
  explicit SilentProxy(int target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("the proxy could not listen");
    }
    port_ = ntohs(addr.sin_port);
    if (::pipe(wake_) != 0) throw std::runtime_error("the proxy could not make its pipe");
    thread_ = std::thread([this] { pump(); });
  }
  ~SilentProxy() {
    stopping_ = true;
    wake();
    thread_.join();
    for (const auto& [fd, peer] : peers_) ::close(fd);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  SilentProxy(const SilentProxy&) = delete;
  SilentProxy& operator=(const SilentProxy&) = delete;

  int port() const { return port_; }
  // The same server's address through the proxy.
  std::string uri_for(std::string uri) const {
    const std::string from = ":" + std::to_string(target_port_) + "/";
    return uri.replace(uri.find(from), from.size(), ":" + std::to_string(port_) + "/");
  }
  void go_silent() {
    silent_ = true;
    wake();
  }
  void answer_again() {
    drop_all_ = true;
    silent_ = false;
    wake();
  }
  // Connections accepted so far (held ones included).
  int accepted() const { return accepted_; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
  }
  void wake() { (void)!::write(wake_[1], "x", 1); }

  // -1: a held connection, with nowhere to send what it reads.
  void link(int a, int b) {
    peers_[a] = b;
    if (b >= 0) peers_[b] = a;
  }
  void unlink(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    const int other = it->second;
    ::close(fd);
    peers_.erase(it);
    if (other >= 0 && peers_.count(other)) {
      ::close(other);
      peers_.erase(other);
    }
  }

  void pump() {
    char buffer[65536];
    while (!stopping_) {
      if (drop_all_.exchange(false)) {
        for (const auto& [fd, peer] : peers_) ::close(fd);
        peers_.clear();
      }
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& [fd, peer] : peers_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
      if (fds[0].revents) (void)!::read(wake_[0], buffer, sizeof buffer);
      if (fds[1].revents & POLLIN) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client >= 0) {
          ++accepted_;
          int server = -1;
          if (!silent_) {
            server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in target = loopback(target_port_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
              ::close(server);
              server = -1;
            }
          }
          link(client, server);
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        const int fd = fds[i].fd;
        if (!peers_.count(fd)) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
          unlink(fd);
          continue;
        }
        // Silent: taken and held, never passed on.
        const int to = peers_[fd];
        if (silent_ || to < 0) continue;
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t w = ::write(to, buffer + sent, static_cast<std::size_t>(n - sent));
          if (w <= 0) break;
          sent += w;
        }
      }
    }
  }

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::map<int, int> peers_;  // pump thread only
  std::atomic<bool> silent_{false};
  std::atomic<bool> drop_all_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace velkor::testing
