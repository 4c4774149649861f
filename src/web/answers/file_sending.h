#pragma once
// Sending a file to a browser: a clip to play or download, or an evidence
// ZIP, read piece by piece, with the ranges a request asks for.
#include <cstdint>
#include <filesystem>
#include <string>

namespace httplib {
struct Response;
}  // namespace httplib

namespace velkor {

// The MIME type of a clip by its extension.
const char* video_mime(const std::filesystem::path& path);
// A Content-Disposition value with the file's name in RFC 6266/5987 form.
std::string disposition(const char* kind, const std::string& utf8_name);
// Sends the open file `fd` of `size` bytes; httplib cuts out the ranges a
// request asks for. The file is closed when the answer is done.
void send_file(httplib::Response& res, int fd, std::uintmax_t size, const char* mime);

}  // namespace velkor
