/*
 * Prepares the headers and body of a file answer. The type comes from the extension, the name is
 * made fit for a header, and the content is read from an open descriptor as httplib asks for it.
 * send_file only registers callbacks, so the reading happens after it has returned.
 */
#include "web/answers/file_sending.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace velkor {
namespace {

constexpr std::size_t kFileChunk = std::size_t{256} * 1024;

}  // namespace

const char* video_mime(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".mp4" || ext == ".m4v") return "video/mp4";
  if (ext == ".webm") return "video/webm";
  if (ext == ".mkv") return "video/x-matroska";
  return "application/octet-stream";
}

std::string disposition(const char* kind, const std::string& utf8_name) {
  std::string ascii;
  std::string encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Works byte by byte: "a b.mp4" gives "a_b.mp4" and "a%20b.mp4", and a three-byte character
  // gives three underscores and three percent codes. Quotes and line breaks never reach the header
  // from the name.
  for (unsigned char c : utf8_name) {
    const bool plain = std::isalnum(c) || c == '.' || c == '-' || c == '_';
    ascii.push_back(plain ? static_cast<char>(c) : '_');
    if (plain) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  return std::string(kind) + "; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

void send_file(httplib::Response& res, int fd, std::uintmax_t size, const char* mime) {
  res.set_header("Accept-Ranges", "bytes");
  res.set_content_provider(
      static_cast<std::size_t>(size), mime,
      [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::vector<char> buffer(std::min(length, kFileChunk));
        while (length > 0) {
          // pread takes its own offset and leaves the descriptor's position alone, so ranges may
          // be read in any order. A length of 600 KiB is read as 256, 256 and 88 KiB when the
          // reads come back full.
          const ssize_t got = ::pread(fd, buffer.data(), std::min(length, buffer.size()), static_cast<off_t>(offset));
          // Zero means the file ended before the promised size; returning false breaks off the
          // answer.
          if (got <= 0) return false;
          if (!sink.write(buffer.data(), static_cast<std::size_t>(got))) return false;
          offset += static_cast<std::size_t>(got);
          length -= static_cast<std::size_t>(got);
        }
        return true;
      },
      [fd](bool) { ::close(fd); });
}

}  // namespace velkor
