#pragma once
// The shared application state: one per process, built by the start-up hook
// and handed to every command body that takes it. The rooms below app/ never
// see it: each takes the part it needs, built here (the recording code its
// RecordingContext, which an AppState converts to where one is passed).
#include <filesystem>
#include <memory>

#include "archive/clip_archiver.h"
#include "history/history_db.h"
#include "history/locked_history.h"
#include "history/preparation/history_preparer.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "recordings/clip_stamper.h"
#include "recordings/recording_context.h"
#include "recordings/recording_journal.h"
#include "shared_history/shared_history.h"

namespace velkor {

struct AppState {
  AppState(std::unique_ptr<HistoryDb> connection, std::filesystem::path settings, const Clock& time_source)
      : db(std::move(connection)),
        settings_path(std::move(settings)),
        clock(time_source),
        preparer(std::make_unique<HistoryPreparer>(db)),
        shared(std::make_unique<SharedHistory>(db, data_dir())),
        archiver(std::make_unique<ClipArchiver>(db, data_dir(), clock, [this] { shared->nudge(); })),
        stamper(std::make_unique<ClipStamper>(db, settings_path, clock, [this] { shared->nudge(); })) {}

  LockedHistory db;
  std::filesystem::path settings_path;
  // Every reader of "now" asks this clock (tests fix it).
  const Clock& clock;
  // Every reader of a disk's free space asks this (tests report their own).
  DiskSpaceReader disk_space = read_disk_space;
  // Builds what a large history lacks (trigram index, counts, indexes) in
  // short steps; declared after db so it stops before the connection closes.
  std::unique_ptr<HistoryPreparer> preparer;
  // Recordings being written while they are recorded (in the data directory).
  JournalStore journals{settings_path.parent_path() / "journals"};
  // The optional shared history server; declared after db so it stops
  // before the connection closes.
  std::unique_ptr<SharedHistory> shared;
  // Copies filed clips into the optional archive folder; stops before the
  // connection closes too.
  std::unique_ptr<ClipArchiver> archiver;
  // Time-stamps filed clips at the configured authorities; stops before the
  // connection closes too.
  std::unique_ptr<ClipStamper> stamper;

  // The application data directory is the folder of settings.json.
  std::filesystem::path data_dir() const { return settings_path.parent_path(); }

  // What the recording code may touch of the station: a command body hands
  // its state to a function of recordings/ and that function gets this part.
  operator RecordingContext() { return {db, settings_path, clock, journals, *shared, *stamper}; }
};

}  // namespace velkor
