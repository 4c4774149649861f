/*
 * Binds loading and saving to the settings path in the application state; nothing is cached here,
 * so each load reads the file again.
 */
#include "settings/settings_commands.h"

#include "settings/settings_file.h"

namespace velkor {

AppSettings load_settings_command(AppState& state) { return load_app_settings(state.settings_path); }

Status save_settings_command(AppState& state, const AppSettings& settings) {
  return save_app_settings(state.settings_path, settings);
}

}  // namespace velkor
