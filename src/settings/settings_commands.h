#pragma once
#include "app/app_state.h"
#include "base/result.h"
#include "settings/app_settings.h"

namespace velkor {

// Never fails: a missing or bad file answers the defaults.
AppSettings load_settings_command(AppState& state);
Status save_settings_command(AppState& state, const AppSettings& settings);

}  // namespace velkor
