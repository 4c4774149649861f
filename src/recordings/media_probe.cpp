#include "recordings/media_probe.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8_path.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace velkor {

namespace {

struct OpenedMedia {
  AVFormatContext* ctx = nullptr;
  OpenedMedia() = default;
  OpenedMedia(const OpenedMedia&) = delete;
  OpenedMedia& operator=(const OpenedMedia&) = delete;
  ~OpenedMedia() { avformat_close_input(&ctx); }
};

// False when the file cannot be opened as media.
bool open_media(const std::filesystem::path& file, OpenedMedia& media) {
  // A damaged journal is expected here; the library's complaints are not ours to print.
  av_log_set_level(AV_LOG_QUIET);
  const std::string name = path_to_utf8(file);
  return avformat_open_input(&media.ctx, name.c_str(), nullptr, nullptr) == 0;
}

}  // namespace

bool holds_h264_video(const std::filesystem::path& file) {
  OpenedMedia media;
  if (!open_media(file, media)) return false;
  // Matroska declares its tracks in its header: no packet needs reading.
  const int video = av_find_best_stream(media.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  return video >= 0 && media.ctx->streams[video]->codecpar->codec_id == AV_CODEC_ID_H264;
}

MediaProbe probe_recording(const std::filesystem::path& file) {
  MediaProbe probe;
  OpenedMedia media;
  if (!open_media(file, media)) return probe;
  AVFormatContext* ctx = media.ctx;

  const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return probe;
  const AVRational base = ctx->streams[video]->time_base;

  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t end = std::numeric_limits<std::int64_t>::min();
  AVPacket* packet = av_packet_alloc();
  if (!packet) return probe;
  while (av_read_frame(ctx, packet) >= 0) {
    if (packet->stream_index == video && !(packet->flags & AV_PKT_FLAG_CORRUPT)) {
      const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (at != AV_NOPTS_VALUE) {
        if (packet->flags & AV_PKT_FLAG_KEY) probe.playable = true;
        first = std::min(first, at);
        end = std::max(end, at + std::max<std::int64_t>(packet->duration, 0));
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (probe.playable && end > first) probe.duration_sec = static_cast<double>(end - first) * av_q2d(base);
  return probe;
}

std::int64_t filed_clip_seconds(const std::filesystem::path& file, std::int64_t fallback) {
  {
    // An MP4 names its video's length in its index: read without a pass over the packets.
    OpenedMedia media;
    if (!open_media(file, media)) return fallback;
    const int video = av_find_best_stream(media.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return fallback;
    const AVStream* stream = media.ctx->streams[video];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      return std::llround(static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    }
  }
  // A recorder's WebM names no length: its packets do.
  const MediaProbe probe = probe_recording(file);
  return probe.playable ? std::llround(probe.duration_sec) : fallback;
}

}  // namespace velkor
