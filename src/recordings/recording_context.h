#pragma once
// What the recording code takes of the station: the locked history, the
// clock, settings.json (its folder is the application data directory), the
// journals of recordings in progress, the shared history server and the
// time-stamper to nudge once a clip is filed. app/ builds it from the
// station's state; nothing here sees more of that state than this.
#include <filesystem>

#include "history/locked_history.h"
#include "platform/clock.h"
#include "recordings/clip_stamper.h"
#include "recordings/recording_journal.h"
#include "shared_history/shared_history.h"

namespace velkor {

struct RecordingContext {
  LockedHistory& db;
  const std::filesystem::path& settings_path;
  const Clock& clock;
  JournalStore& journals;
  SharedHistory& shared;
  ClipStamper& stamper;

  std::filesystem::path data_dir() const { return settings_path.parent_path(); }
};

}  // namespace velkor
