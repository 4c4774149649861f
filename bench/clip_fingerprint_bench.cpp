// What the clip fingerprints cost, measured in one run against the same work
// without them:
//  save:   a 60 s 1280x720 clip at about 3 Mbit/s saved as the recorder sends
//          it (WebM, transcoded by ffmpeg: the read of the finished MP4 that
//          hashes it is timed on its own) and as MP4 (copied: the whole save
//          against the same save without hashing).
//          Goal: hashing adds under 3 % to the save.
//  export: the evidence ZIP of 5 clips of 50 MB (hashes stored at filing; each
//          clip hashed again as it goes into the archive, the manifest signed)
//          against the same entries written through the same streaming source
//          with the same settings and no hashing. Goal: under 5 %.
//
// usage: clip_fingerprint_bench [save|export ...]
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/startup.h"
#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "history/history_db.h"
#include "platform/whole_file.h"
#include "random_clip.h"
#include "recordings/clip_filing.h"
#include "recordings/clip_path.h"
#include "recordings/export_evidence_zip.h"
#include "recordings/save_recording.h"
#include "recordings/zip_stream_source.h"
#include "settings/settings_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double cpu_now() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall time, and the CPU time of this process, which other work on a busy
// machine disturbs far less; ffmpeg runs as a child and counts in wall time only.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

template <class F>
Timing timed(F&& work) {
  const auto started = Clock::now();
  const double cpu = cpu_now();
  work();
  return Timing{std::chrono::duration<double>(Clock::now() - started).count(), cpu_now() - cpu};
}

template <class F>
double seconds_of(F&& work) {
  return timed(work).wall;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Station {
  std::unique_ptr<velkor::AppState> state;
};

Station start(const fs::path& data_dir, const fs::path& save_dir) {
  auto outcome = velkor::run_startup_hook(velkor::system_clock(), data_dir);
  if (outcome.error) {
    std::fprintf(stderr, "start-up failed: %s\n", outcome.error->fatal_text().c_str());
    std::exit(2);
  }
  velkor::AppSettings settings;
  settings.saveDir = save_dir.string();
  if (!velkor::save_app_settings(outcome.state->settings_path, settings)) std::exit(2);
  return Station{std::move(outcome.state)};
}

const char* verdict(double ratio, double goal) { return ratio < goal ? "met" : "NOT met"; }

// A 60 s clip the size a 3 Mbit/s recording has: six seconds of noisy test
// video encoded once and joined ten times without re-encoding.
fs::path make_60s_webm(const fs::path& dir) {
  const fs::path part = dir / "part.webm";
  const fs::path list = dir / "parts.txt";
  const fs::path clip = dir / "clip60.webm";
  std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -vf noise=alls=12:allf=t"
      " -t 6 -c:v libvpx -b:v 3M -deadline realtime -cpu-used 8 -an '" +
      part.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  {
    std::ofstream out(list);
    for (int i = 0; i < 10; ++i) out << "file '" << part.string() << "'\n";
  }
  cmd = "ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list.string() + "' -c copy '" + clip.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return clip;
}

void bench_save(const fs::path& root) {
  const fs::path clip = make_60s_webm(root);
  if (clip.empty()) {
    std::printf("save: ffmpeg could not make the clip; skipped\n");
    return;
  }
  const std::string bytes = read_all(clip);
  Station station = start(root / "save-data", root / "save-clips");
  const auto save = [&](const std::string& ext, const std::string& order) {
    velkor::ClipToSave c;
    c.order_no = order;
    c.bytes = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    c.ext = ext;
    c.duration_sec = 60;
    c.scan_method = "scanner";
    c.operator_name = "bench";
    auto saved = velkor::save_recording(*station.state, c);
    if (!saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
      std::exit(1);
    }
    return velkor::utf8_to_path(saved->file_path);
  };

  // The same MP4 save with no fingerprint anywhere: temporary file, kernel
  // copy into a free name, the row.
  const auto save_without_hashing = [&](const std::string& order) {
    const auto moment = velkor::to_local_time(velkor::system_clock().now());
    auto day_folder = velkor::prepare_day_folder(station.state->settings_path, *moment);
    const fs::path temp = fs::temp_directory_path() / ("velkor_" + order + ".mp4");
    if (!day_folder || !velkor::write_whole_file(temp, bytes.data(), bytes.size())) std::exit(1);
    auto final_path = velkor::unique_clip_path(*day_folder, order, "mp4");
    if (!final_path) std::exit(1);
    fs::copy_file(temp, *final_path);
    fs::remove(temp);
    velkor::NewRecord row = velkor::row_for_placed_clip(velkor::PlacedClip{*final_path, {}}, *moment);
    row.order_no = order;
    auto db = station.state->db.lock();
    if (!velkor::insert_record(*db, row)) std::exit(1);
  };

  fs::path transcoded;
  const double webm_save = seconds_of([&] { transcoded = save("webm", "WEBM"); });
  std::vector<double> reads, hashed_saves, plain_saves;
  for (int i = 0; i < 9; ++i) {  // alternated, so load changes hit both alike
    reads.push_back(seconds_of([&] { (void)velkor::sha256_of_file(transcoded); }));
    hashed_saves.push_back(seconds_of([&] { (void)save("mp4", "MP4-" + std::to_string(i)); }));
    plain_saves.push_back(seconds_of([&] { save_without_hashing("PLAIN-" + std::to_string(i)); }));
  }
  const double read_hash = median(reads);
  const double webm_ratio = read_hash / (webm_save - read_hash);
  const double mp4_ratio = median(hashed_saves) / median(plain_saves) - 1;
  std::printf("save: a 60 s 1280x720 clip, %.1f MB (WebM), filed as %.1f MB of MP4\n", bytes.size() / 1048576.0,
              fs::file_size(transcoded) / 1048576.0);
  std::printf("  WebM save (ffmpeg):        %8.3f s, of which hashing the MP4: %.3f s -> +%.2f %% (goal < 3 %%: %s)\n",
              webm_save, read_hash, 100 * webm_ratio, verdict(webm_ratio, 0.03));
  // This web view's recorder only delivers WebM; an MP4 is filed by a copy,
  // where the core's part of the save is short enough for hashing to show.
  std::printf(
      "  MP4 save (copy, core part only), medians of 9: %.3f s against %.3f s for the same save without"
      " hashing -> %+.2f %% (goal < 3 %%: %s)\n",
      median(hashed_saves), median(plain_saves), 100 * mp4_ratio, verdict(mp4_ratio, 0.03));
}

// The archive without any hashing: the same entries, sources and settings.
Timing plain_archive(const fs::path& archive, const std::vector<fs::path>& clips) {
  return timed([&] {
    zip_t* za = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    velkor::ZipWriteProgress progress;
    std::size_t i = 0;
    for (const fs::path& clip : clips) {
      zip_source_t* src = velkor::zip_file_stream_source(za, clip, fs::file_size(clip), i, progress);
      const zip_int64_t index = zip_file_add(za, ("videos/" + clip.filename().string()).c_str(), src, 0);
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
      zip_file_set_dostime(za, static_cast<zip_uint64_t>(index), 0, 0x0021, 0);
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, 0100644u << 16);
      ++i;
    }
    zip_close(za);
  });
}

void bench_export(const fs::path& root) {
  constexpr std::size_t kClips = 5;
  constexpr std::size_t kMegabytes = 50;
  const fs::path save_dir = root / "export-clips";
  Station station = start(root / "export-data", save_dir);
  fs::create_directories(save_dir / "2025-01-31");
  std::vector<fs::path> clips;
  for (std::size_t i = 0; i < kClips; ++i) {
    velkor::NewRecord row = velkor::bench::write_random_clip_row(save_dir, i, kMegabytes);
    const fs::path clip = velkor::utf8_to_path(row.file_path);
    clips.push_back(clip);
    row.clip_sha256 = *velkor::sha256_of_file(clip);
    auto db = station.state->db.lock();
    if (!velkor::insert_record(*db, row)) std::exit(2);
  }
  (void)velkor::export_evidence_zip(*station.state, velkor::HistoryFilter{}, {});  // makes the station key

  std::vector<double> ours_wall, ours_cpu, plain_wall, plain_cpu;
  for (int round = 0; round < 3; ++round) {  // alternated, so load changes hit both alike
    const Timing p = plain_archive(root / "plain.zip", clips);
    const Timing o = timed([&] {
      auto written = velkor::export_evidence_zip(*station.state, velkor::HistoryFilter{}, {});
      if (!written || written->changed_clips != 0) std::exit(1);
      fs::remove(written->path);
    });
    plain_wall.push_back(p.wall);
    plain_cpu.push_back(p.cpu);
    ours_wall.push_back(o.wall);
    ours_cpu.push_back(o.cpu);
  }
  const double cpu_ratio = median(ours_cpu) / median(plain_cpu) - 1;
  const double wall_ratio = median(ours_wall) / median(plain_wall) - 1;
  std::printf("export: evidence ZIP of %zu clips of %zu MB (random data, Deflate level 6), medians of 3\n", kClips,
              kMegabytes);
  std::printf("  %-28s %9s %9s\n", "", "wall s", "CPU s");
  std::printf("  %-28s %9.3f %9.3f\n", "same entries, no hashing", median(plain_wall), median(plain_cpu));
  std::printf("  %-28s %9.3f %9.3f\n", "export_evidence_zip", median(ours_wall), median(ours_cpu));
  std::printf("  hashing adds %+.2f %% CPU time (%+.2f %% wall); goal < 5 %%: %s\n", 100 * cpu_ratio, 100 * wall_ratio,
              verdict(cpu_ratio, 0.05));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> which(argv + 1, argv + argc);
  if (which.empty()) which = {"save", "export"};
  const fs::path root = fs::temp_directory_path() / ("velkor-fingerprint-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  for (const std::string& name : which) {
    if (name == "save") bench_save(root);
    else if (name == "export") bench_export(root);
    else std::fprintf(stderr, "unknown benchmark %s\n", name.c_str());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
