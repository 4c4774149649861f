// Decoding the argument object of save_recording with a large clip (a JSON
// array of numbers, about 3.6 characters per byte) into a byte buffer.
// Each decoder runs in a child process so its peak memory can be read alone.
// Prints throughput, ratios against the general DOM parser and against one
// plain pass over the same text, and peak memory above the text.
//   VELKOR_BENCH_CLIP_MB  clip size in MiB (default 100)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/args_object.h"
#include "commands/dispatcher.h"

namespace {

std::string make_args(std::size_t clip_bytes) {
  std::mt19937 rng(1);
  std::string text = R"({"orderNo":"SO-1","bytes":[)";
  text.reserve(clip_bytes * 4 + 200);
  char buf[8];
  for (std::size_t i = 0; i < clip_bytes; ++i) {
    if (i) text.push_back(',');
    const int n = std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(rng() & 0xFF));
    text.append(buf, static_cast<std::size_t>(n));
  }
  text += R"(],"ext":"webm","durationSec":60,"scanMethod":"scanner","operator":"somchai"})";
  return text;
}

long peak_kib() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

struct Measure {
  double seconds = 0;
  long peak_kib = 0;
  std::size_t bytes = 0;
};

// Runs fn in a child; the child reports time, peak and the decoded size.
Measure in_child(const std::string& text, const std::function<std::size_t(const std::string&)>& fn) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = peak_kib();
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t n = fn(text);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Measure m{s, peak_kib() - before, n};
    (void)!write(fds[1], &m, sizeof m);
    _exit(0);
  }
  close(fds[1]);
  Measure m;
  (void)!read(fds[0], &m, sizeof m);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return m;
}

}  // namespace

int main() {
  const char* env = std::getenv("VELKOR_BENCH_CLIP_MB");
  const std::size_t clip_mb = env ? std::strtoul(env, nullptr, 10) : 100;
  const std::size_t clip = clip_mb * 1024 * 1024;
  std::printf("building the argument text for a %zu MiB clip...\n", clip_mb);
  const std::string text = make_args(clip);
  const double text_mb = static_cast<double>(text.size()) / 1e6;
  std::printf("text: %.1f MB (%.2f characters per byte)\n", text_mb, static_cast<double>(text.size()) / clip);

  const Measure plain = in_child(text, [](const std::string& t) {
    std::size_t commas = 0;  // one pass that touches every character
    for (char c : t) commas += (c == ',');
    return commas;
  });
  const Measure dom = in_child(text, [](const std::string& t) {
    auto j = nlohmann::json::parse(t);
    std::vector<std::uint8_t> out;
    out.reserve(j["bytes"].size());
    for (const auto& e : j["bytes"]) out.push_back(e.get<std::uint8_t>());
    return out.size();
  });
  const Measure ours = in_child(text, [](const std::string& t) {
    auto parsed = velkor::parse_args_object(t);
    if (!parsed) std::abort();
    return parsed->at("bytes").scanned_bytes->size();
  });

  auto rate = [&](const Measure& m) { return text_mb / m.seconds; };
  std::printf("%-22s %9s %10s %14s\n", "decoder", "MB/s", "seconds", "peak MiB");
  for (const auto& [name, m] :
       {std::pair{"plain pass", plain}, std::pair{"nlohmann DOM", dom}, std::pair{"velkor scanner", ours}}) {
    std::printf("%-22s %9.1f %10.3f %14.1f\n", name, rate(m), m.seconds, static_cast<double>(m.peak_kib) / 1024.0);
  }
  const double speedup = dom.seconds / ours.seconds;
  const double vs_plain = ours.seconds / plain.seconds;
  const double mem_ratio = static_cast<double>(ours.peak_kib) * 1024.0 / static_cast<double>(clip);
  std::printf("scanner vs DOM: %.1fx faster (goal >= 15x)\n", speedup);
  std::printf("scanner vs one plain pass: %.2fx the time (goal <= 4x)\n", vs_plain);
  std::printf("scanner peak above the text: %.2fx the clip (goal <= 1.2x)\n", mem_ratio);
  std::printf("decoded %zu bytes (expected %zu)\n", ours.bytes, clip);
  return ours.bytes == clip ? 0 : 1;
}
