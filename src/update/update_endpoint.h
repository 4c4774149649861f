#pragma once
// The address of the update manifest, from the configured update host.
#include <QUrl>
#include <string_view>

#include "base/result.h"

namespace velkor::update {

// `address` is either a host with an optional port ("updates.velkor.app",
// "127.0.0.1:8443"), which is reached over HTTPS at `default_path`, or a full
// HTTPS address ("https://host:8443/a/latest.json"), whose own path is used
// when it has one. Refuses an empty address, any scheme but https and a user
// name or password in the address.
Result<QUrl> update_endpoint(std::string_view address, std::string_view default_path);

}  // namespace velkor::update
