#include "platform/termination_signals.h"

#include <QSocketNotifier>
#include <utility>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#endif

namespace velkor {

#ifdef _WIN32

// A Windows GUI program gets no such signals: the session's end reaches it
// as a close of its windows, which takes the usual path.
TerminationSignals::TerminationSignals(std::function<void(int)> on_request) : on_request_(std::move(on_request)) {}
TerminationSignals::~TerminationSignals() = default;

#else

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler may only do what is safe in a signal handler: it writes the
// signal's number into a socket that the event loop watches.
int g_write_end = -1;

void restore_default_actions() {
  for (const int sig : kSignals) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;  // NOLINT(cppcoreguidelines-pro-type-union-access)
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

void on_signal(int sig) {
  restore_default_actions();
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const auto written = ::write(g_write_end, &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> on_request) : on_request_(std::move(on_request)) {
  std::array<int, 2> ends{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    std::perror("velkor: no socket for termination signals");
    return;
  }
  g_write_end = ends[1];
  notifier_ = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, read_end = ends[0]] {
    unsigned char byte = 0;
    if (::read(read_end, &byte, 1) == 1) on_request_(byte);
  });
  for (const int sig : kSignals) {
    struct sigaction action {};
    action.sa_handler = on_signal;  // NOLINT(cppcoreguidelines-pro-type-union-access)
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
  }
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  restore_default_actions();
  const auto read_end = static_cast<int>(notifier_->socket());
  notifier_.reset();
  ::close(read_end);
  ::close(g_write_end);
  g_write_end = -1;
}

#endif

}  // namespace velkor
