/*
 * Moves this station's queued history changes to a shared PostgreSQL server and answers searches
 * and dashboard figures from it. One background thread runs passes: it rereads the settings,
 * connects, sends the outbox batch by batch, then sends the texts that belong to rows already
 * pushed. Callers' queries use a second connection with its own mutex, so a long push does not
 * hold them up. The two sides meet in the pass counters and the last outcome: a query failure
 * nudges the pusher, and a good pass lets queries try again early. The history lock is taken for
 * short reads and writes and released before network calls.
 */
#include "shared_history/shared_history.h"

#include <sqlite3.h>

#include "history/archive_queue.h"
#include "history/locked_history.h"
#include "history/outbox.h"
#include "history/timestamp_queue.h"
#include "shared_history/station_settings.h"

namespace velkor {
namespace {

// Bounds one read from the local queues, and so how long the history lock is held and how much is
// sent again if a batch fails.
constexpr int kBatchRows = 500;
constexpr int kPushConnectSeconds = 5;
// Shorter than the pusher's limit because a caller is waiting, with query_mutex_ held, while this
// connection opens.
constexpr int kQueryConnectSeconds = 3;
constexpr auto kRetryAfterFailure = std::chrono::seconds(3);
// A pass also runs without a nudge, for changes the update hook does not report: those in tables
// other than shared_outbox, or made through another SQLite connection.
constexpr auto kIdleRecheck = std::chrono::seconds(10);
constexpr auto kQueryRetryAfterFailure = std::chrono::seconds(10);

// SQLite's date() of a filter text, so the server's date bounds mean what
// the local ones mean: none for an empty text, SQL NULL (matches nothing)
// for a text SQLite cannot read.
std::optional<PgParam> sqlite_date_bound(const std::string& text) {
  // No value means no bound at all, while a PgParam left null is a bound that matches nothing.
  // "2024-05-07 13:45" becomes "2024-05-07"; "abc" gives NULL.
  if (text.empty()) return std::nullopt;
  sqlite3* mem = nullptr;
  PgParam out;
  if (sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(mem, "SELECT date(?1)", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      }
    }
    sqlite3_finalize(st);
  }
  // Closed even when opening failed, since SQLite usually hands back a handle in that case too.
  sqlite3_close_v2(mem);
  return out;
}

// SQLite calls this inside the inserting statement, on the writer's thread and before the commit.
// It must not use the connection, so it just sets the flag through nudge(). As nudge() takes
// mutex_, waiting for the history lock with mutex_ held could deadlock against a writer.
void wake_on_queued(void* self, int op, const char*, const char* table, sqlite3_int64) {
  if (op == SQLITE_INSERT && std::string_view(table) == "shared_outbox") static_cast<SharedHistory*>(self)->nudge();
}

}  // namespace

SharedHistory::SharedHistory(LockedHistory& db, std::filesystem::path data_dir)
    : db_(db), data_dir_(std::move(data_dir)) {}

// stopping_ changes under mutex_ so the waiting thread cannot miss the wake-up; the atomic
// stop_requested_ ends the send loops, which run without that mutex. A batch under way is finished
// first. The hook holds a pointer to this object, so it is removed before the members go.
SharedHistory::~SharedHistory() {
  {
    std::lock_guard lk(mutex_);
    stopping_ = true;
  }
  stop_requested_ = true;
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (thread_started_hook_) {
    auto db = db_.lock();
    sqlite3_update_hook(db->handle(), nullptr, nullptr);
  }
}

void SharedHistory::start() {
  if (thread_.joinable()) return;
  {
    auto db = db_.lock();
    // A SQLite connection has one update hook, so this replaces any set before it.
    sqlite3_update_hook(db->handle(), &wake_on_queued, this);
  }
  thread_started_hook_ = true;
  thread_ = std::thread([this] { run(); });
}

void SharedHistory::nudge() {
  {
    std::lock_guard lk(mutex_);
    nudged_ = true;
  }
  changed_.notify_all();
}

bool SharedHistory::flush(std::chrono::milliseconds limit) {
  std::unique_lock lk(mutex_);
  if (!thread_.joinable()) return false;
  // A pass already running may have read the queue before this call, so it does not count. With
  // pass 7 running, started_ is 7 and wanted is 8; the nudge makes run() go straight on to pass 8.
  const std::uint64_t wanted = started_ + 1;
  nudged_ = true;
  changed_.notify_all();
  if (!changed_.wait_for(lk, limit, [&] { return finished_ >= wanted || stopping_; })) return false;
  return finished_ >= wanted && last_.outcome != Outcome::Failed;
}

// Holds mutex_ except during the pass itself. nudged_ is cleared before the pass, so a nudge
// arriving while it runs survives and starts another at once, without the wait.
void SharedHistory::run() {
  std::unique_lock lk(mutex_);
  while (!stopping_) {
    ++started_;
    nudged_ = false;
    lk.unlock();
    Pass pass = push_pass();
    lk.lock();
    if (pass.outcome == Outcome::Done) ++good_passes_;
    last_ = std::move(pass);
    finished_ = started_;
    changed_.notify_all();
    if (stopping_ || nudged_) continue;
    const auto woken = [&] { return stopping_ || nudged_; };
    switch (last_.outcome) {
      // No timeout here: a server set later is noticed when something nudges, be it the settings
      // change or a newly queued row.
      case Outcome::NoServer: changed_.wait(lk, woken); break;
      case Outcome::Done: changed_.wait_for(lk, kIdleRecheck, woken); break;
      case Outcome::Failed: changed_.wait_for(lk, kRetryAfterFailure, woken); break;
    }
  }
  push_server_.reset();
}

SharedHistory::Pass SharedHistory::push_pass() {
  const StationSettings settings = load_station_settings(data_dir_);
  if (settings.historyServer.empty()) {
    push_server_.reset();
    return {Outcome::NoServer, {}};
  }
  if (push_server_ && (push_conninfo_ != settings.historyServer || push_server_->broken())) push_server_.reset();
  if (!push_server_) {
    auto server = PgConnection::open(settings.historyServer, kPushConnectSeconds);
    if (!server) return {Outcome::Failed, server.error()};
    auto version = ensure_server_schema_version(**server);
    if (!version) return {Outcome::Failed, version.error()};
    push_version_ = *version;
    push_server_ = std::move(*server);
    push_conninfo_ = settings.historyServer;
    // The new connection may lead to another server, which has not heard this station's report.
    reported_.reset();
  } else if (push_version_ < kServerSchemaVersion) {
    // An older server upgraded meanwhile gets what this station knows at once.
    auto version = server_schema_version(*push_server_);
    if (!version) {
      push_server_.reset();
      return {Outcome::Failed, version.error()};
    }
    push_version_ = *version;
  }
  Pass pass = push_queue(effective_station_name(settings));
  // Any failure, even a local one, drops the connection, so the next pass connects and checks the
  // schema version afresh.
  if (pass.outcome == Outcome::Failed) push_server_.reset();
  return pass;
}

// Needs push_server_ open. The queue length is reported before sending, so a long backlog shows
// while it drains, and again once the outbox is empty.
SharedHistory::Pass SharedHistory::push_queue(const std::string& station_name) {
  if (station_id_.empty()) {
    auto db = db_.lock();
    auto id = history_station_id(*db);
    if (!id) return {Outcome::Failed, id.error()};
    station_id_ = *id;
  }
  report_queue(station_name);
  while (!stop_requested_) {
    // The lambda's scope releases the history lock before anything is sent, so a slow server does
    // not block a save.
    auto batch = [&] {
      auto db = db_.lock();
      return read_outbox_batch(*db, kBatchRows);
    }();
    if (!batch) return {Outcome::Failed, batch.error()};
    // A last_seq of 0 marks an empty outbox; from here the texts of rows already on the server can
    // follow.
    if (batch->last_seq == 0) {
      report_queue(station_name);
      return push_archive_paths_pass();
    }
    // Sent first, dropped after: a crash in between sends the batch again,
    // and the server keeps the rows it already has.
    const Status sent = batch->removals
                            ? remove_rows(*push_server_, station_id_, batch->removed_ids)
                            : push_rows(*push_server_, station_id_, station_name, batch->rows, push_version_);
    if (!sent) return {Outcome::Failed, sent.error()};
    auto db = db_.lock();
    if (auto dropped = drop_outbox_through(*db, batch->last_seq); !dropped) return {Outcome::Failed, dropped.error()};
  }
  // Reached when stopping: what was not sent stays in shared_outbox for the next start.
  return {Outcome::Done, {}};
}

// After the rows themselves, so every value finds its row on the server:
// archived paths from version 2 on, time-stamp token times from version 3
// on. An older server has nowhere to keep them: they wait for its upgrade.
SharedHistory::Pass SharedHistory::push_archive_paths_pass() {
  Pass paths = push_row_texts_pass(2, "archive_path", unsent_archive_paths, mark_archive_paths_sent);
  if (paths.outcome != Outcome::Done) return paths;
  return push_row_texts_pass(3, "stamped_at", unsent_stamp_times, mark_stamp_times_sent);
}

// Sends one column's waiting texts until none are left. On a version 2 server the archive_path
// call goes ahead, while the stamped_at call returns Done at once and leaves its queue untouched.
SharedHistory::Pass SharedHistory::push_row_texts_pass(int since_version, const char* column, UnsentTexts unsent,
                                                       MarkTextsSent mark_sent) {
  if (push_version_ < since_version) return {Outcome::Done, {}};
  while (!stop_requested_) {
    auto values = [&] {
      auto db = db_.lock();
      return unsent(*db, kBatchRows);
    }();
    if (!values) return {Outcome::Failed, values.error()};
    if (values->empty()) break;
    if (auto sent = push_row_texts(*push_server_, station_id_, column, *values); !sent)
      return {Outcome::Failed, sent.error()};
    std::vector<std::int64_t> ids;
    ids.reserve(values->size());
    for (const auto& entry : *values) ids.push_back(entry.first);
    auto db = db_.lock();
    // Marking is what moves the loop on: without it the next read would return the same values
    // again.
    if (auto marked = mark_sent(*db, ids); !marked) return {Outcome::Failed, marked.error()};
  }
  return {Outcome::Done, {}};
}

// The caller holds query_mutex_ and keeps it while using the returned pointer, which a later call
// may invalidate. Null means the caller must do without the server.
PgConnection* SharedHistory::query_connection(const std::string& conninfo) {
  if (query_server_ && (query_conninfo_ != conninfo || query_server_->broken())) query_server_.reset();
  if (query_server_ && query_version_ < kServerSchemaVersion) {
    auto version = server_schema_version(*query_server_);
    if (version) query_version_ = *version;
    else query_server_.reset();
  }
  if (query_server_) return query_server_.get();
  // After a failure, wait a little before trying again unless the pusher
  // has reached the server since.
  if (std::chrono::steady_clock::now() < query_retry_after_ && good_passes_ == good_passes_at_failure_) return nullptr;
  auto server = PgConnection::open(conninfo, kQueryConnectSeconds);
  auto version = server ? ensure_server_schema_version(**server) : Result<int>(server.failure());
  if (server && version) {
    query_version_ = *version;
    query_server_ = std::move(*server);
    query_conninfo_ = conninfo;
    // Cleared nowhere else, so status() shows no connection after a failed query until a later
    // query connects again.
    query_failed_ = false;
    return query_server_.get();
  }
  forget_query_connection();
  return nullptr;
}

// Called with query_mutex_ held, and nudge() takes mutex_ inside it; taking the two in the
// opposite order elsewhere could deadlock.
void SharedHistory::forget_query_connection() {
  query_server_.reset();
  query_failed_ = true;
  nudge();  // the pusher finds out too, and the status follows
  query_retry_after_ = std::chrono::steady_clock::now() + kQueryRetryAfterFailure;
  good_passes_at_failure_ = good_passes_;
}

std::optional<SharedRecords> SharedHistory::search(const HistoryFilter& filter) {
  const StationSettings settings = load_station_settings(data_dir_);
  if (settings.historyServer.empty()) return std::nullopt;
  std::lock_guard lk(query_mutex_);
  PgConnection* server = query_connection(settings.historyServer);
  if (!server) return std::nullopt;
  ServerFilter server_filter{filter.query, sqlite_date_bound(filter.dateFrom), sqlite_date_bound(filter.dateTo)};
  auto found = query_server_records(*server, server_filter, query_version_);
  // A failed query costs the connection too, so the next one starts on a new connection after the
  // retry wait.
  if (!found) {
    forget_query_connection();
    return std::nullopt;
  }
  return std::move(*found);
}

std::optional<DashboardStats> SharedHistory::stats(const std::string& today) {
  const StationSettings settings = load_station_settings(data_dir_);
  if (settings.historyServer.empty()) return std::nullopt;
  std::lock_guard lk(query_mutex_);
  PgConnection* server = query_connection(settings.historyServer);
  if (!server) return std::nullopt;
  auto stats = collect_server_stats(*server, today);
  if (!stats) {
    forget_query_connection();
    return std::nullopt;
  }
  return std::move(*stats);
}

// An unchanged name and count are not sent again, so an idle station's report time on the server
// stands still until one of them changes or the pusher reconnects.
void SharedHistory::report_queue(const std::string& station_name) {
  auto queued = [&] {
    auto db = db_.lock();
    return outbox_length(*db);
  }();
  if (!queued) return;
  const std::pair<std::string, std::int64_t> report{station_name, *queued};
  if (reported_ == report) return;
  // Only the Dashboard's table reads it: a failed report waits for the next.
  if (report_station(*push_server_, station_id_, station_name, *queued)) reported_ = report;
}

std::optional<std::vector<StationFigures>> SharedHistory::stations(const std::string& today) {
  const StationSettings settings = load_station_settings(data_dir_);
  if (settings.historyServer.empty()) return std::nullopt;
  std::lock_guard lk(query_mutex_);
  PgConnection* server = query_connection(settings.historyServer);
  if (!server) return std::nullopt;
  auto figures = collect_station_figures(*server, today);
  if (!figures) {
    forget_query_connection();
    return std::nullopt;
  }
  return std::move(*figures);
}

// Unlike search(), this tells the cases apart: a failure carries a message, while success with an
// empty optional means the server answered and has no such row.
Result<std::optional<ServerClip>> SharedHistory::clip(const std::string& station_id, std::int64_t local_id) {
  const StationSettings settings = load_station_settings(data_dir_);
  if (settings.historyServer.empty()) return fail(kNoServerMessage);
  std::lock_guard lk(query_mutex_);
  PgConnection* server = query_connection(settings.historyServer);
  if (!server) return fail(kServerUnreachableMessage);
  auto found = find_server_clip(*server, station_id, local_id, query_version_);
  if (!found) forget_query_connection();
  return found;
}

Result<std::string> SharedHistory::own_station_id() {
  auto db = db_.lock();
  return history_station_id(*db);
}

// Does not contact the server: it combines the local queue counts with what the last pass and the
// last query left behind. The history lock is released before mutex_ is taken.
SharedHistoryStatus SharedHistory::status() {
  const StationSettings settings = load_station_settings(data_dir_);
  SharedHistoryStatus s;
  s.configured = !settings.historyServer.empty();
  s.station = effective_station_name(settings);
  {
    auto db = db_.lock();
    auto queued = outbox_length(*db);
    auto paths = unsent_archive_path_count(*db);
    // 3 outbox changes and 2 archived paths give 5. A count that cannot be read adds 0, and
    // waiting time-stamp times are not included.
    s.queued = (queued ? *queued : 0) + (paths ? *paths : 0);
  }
  std::lock_guard lk(mutex_);
  if (s.configured) {
    s.connected = last_.outcome == Outcome::Done && !query_failed_;
    s.error = last_.outcome == Outcome::Failed ? last_.error : std::string();
  }
  return s;
}

nlohmann::ordered_json status_to_json(const SharedHistoryStatus& s) {
  return {{"configured", s.configured},
          {"connected", s.connected},
          {"station", s.station},
          {"queued", s.queued},
          {"error", s.error}};
}

// Uses a connection of its own, closed on return, so settings can be tried without disturbing the
// pusher or running queries.
Result<std::int64_t> SharedHistory::test_connection(const std::string& conninfo) {
  auto server = PgConnection::open(conninfo, kPushConnectSeconds);
  if (!server) return server.failure();
  if (auto schema = ensure_server_schema(**server); !schema) return schema.failure();
  return server_row_count(**server);
}

}  // namespace velkor
