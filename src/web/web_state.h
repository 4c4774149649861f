#pragma once
// The state the web view of the history works on: the data directory of a
// station (or one of its own whose station settings name the shop's server
// and archive folder), with history.db open for reading only. Unlike the
// app's start-up it files nothing, pushes nothing, copies nothing and takes
// no lock of the app: it only reads beside it.
#include <filesystem>
#include <memory>
#include <optional>

#include "app/app_state.h"
#include "base/result.h"

namespace velkor {

// `data_dir` none: the station user's own data directory.
Result<std::filesystem::path> web_data_dir(const std::optional<std::filesystem::path>& data_dir);

// A data directory without history.db yet (one of the web view's own) gets
// an empty one first; an existing one is never written.
Result<std::unique_ptr<AppState>> open_web_state(const std::filesystem::path& data_dir);

}  // namespace velkor
