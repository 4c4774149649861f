#pragma once
// One HTTP(S) POST, for the parts of the core that talk to a web service
// (the time-stamping authorities). The core has no HTTP client of its own:
// the shell hands in the application's, and without one nothing is sent.
#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"

namespace velkor {

struct HttpPostRequest {
  std::string url;  // http:// or https://
  std::string content_type;
  std::string body;
  std::chrono::milliseconds timeout{30000};
};

// The body of a 2xx answer, or why there is none. Called from a worker
// thread, never from the command thread.
using HttpPost = std::function<Result<std::string>(const HttpPostRequest&)>;

}  // namespace velkor
