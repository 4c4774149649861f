#pragma once
// The core's HttpPost on Qt's network stack: one POST, answered on the
// calling thread (it runs an event loop of its own until the answer comes
// or the time is up). Redirects are not followed.
#include "base/result.h"
#include "recordings/http_post.h"

namespace velkor::update {

Result<std::string> qt_http_post(const HttpPostRequest& request);

}  // namespace velkor::update
