#pragma once
// How long a call took, for the tests that a station never waits for the
// shared history server.
#include <chrono>

namespace velkor::testing {

// Well above the 1.5 s in which the server must answer, well below a hang.
inline constexpr auto kServerAnswerBound = std::chrono::seconds(2);

template <class F>
std::chrono::steady_clock::duration time_taken(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::steady_clock::now() - start;
}

}  // namespace velkor::testing
