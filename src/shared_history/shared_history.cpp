#include "shared_history/shared_history.h"

#include <sqlite3.h>

#include <future>
#include <thread>

#include "history/locked_history.h"
#include "history/queues/archive_queue.h"
#include "history/queues/outbox.h"
#include "history/queues/timestamp_queue.h"
#include "history/queues/unpushed_rows.h"
#include "shared_history/schema/station_roles.h"
#include "shared_history/station_settings.h"
#include "shared_history/tls_failure.h"

namespace velkor {
namespace {

constexpr int kBatchRows = 500;
// The pusher runs on a thread of its own: it may wait longer, but never
// without end.
constexpr PgLimits kPushLimits{std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::seconds(5)};
// A search or the Dashboard answers within this, from the server or else
// from the local history.
constexpr auto kReadLockLimit = std::chrono::milliseconds(1000);
// An answer that comes as the deadline passes is still taken.
constexpr auto kReadGrace = std::chrono::milliseconds(100);
// "ทดสอบการเชื่อมต่อ" may create or upgrade the schema.
constexpr PgLimits kTestLimits{std::chrono::seconds(5), std::chrono::minutes(5), std::chrono::seconds(10)};
// The queue is looked at again this often when nothing wakes the pusher;
// an unreachable server is tried again every few seconds.
constexpr WorkerLoop::Timing kTiming{std::chrono::seconds(10), {std::chrono::seconds(3), std::chrono::seconds(3)}};
constexpr auto kQueryRetryAfterFailure = std::chrono::seconds(5);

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

// A refusal of the row itself, which sending it again cannot change: a
// value the server does not take (data exceptions, constraints). A refusal
// by the row policies concerns every row of this station alike and is
// reported as the pass's failure instead.
bool refused_for_good(const PgConnection& server) {
  const std::string& code = server.error_code();
  return code.rfind("22", 0) == 0 || code.rfind("23", 0) == 0;
}

// Rows set aside that Settings lists, at most.
constexpr int kListedUnpushed = 20;

// SQLite calls this inside the inserting statement, on the writer's thread and before the commit.
// It must not use the connection, so it just sets the flag through nudge(). As nudge() takes
// mutex_, waiting for the history lock with mutex_ held could deadlock against a writer.
void wake_on_queued(void* self, int op, const char*, const char* table, sqlite3_int64) {
  if (op == SQLITE_INSERT && std::string_view(table) == "shared_outbox") static_cast<SharedHistory*>(self)->nudge();
}

}  // namespace

SharedHistory::SharedHistory(LockedHistory& db, std::filesystem::path data_dir)
    : db_(db), data_dir_(std::move(data_dir)), loop_([this] { return run_pass(); }, kTiming) {}

SharedHistory::~SharedHistory() {
  // A pass waiting for a silent server ends now, not at its deadline.
  stopping_ = true;
  loop_.stop();
  if (reader_.joinable()) reader_.join();
  push_server_.reset();
  if (thread_started_hook_) {
    auto db = db_.lock();
    sqlite3_update_hook(db->handle(), nullptr, nullptr);
  }
}

void SharedHistory::start() {
  if (thread_started_hook_) return;
  {
    auto db = db_.lock();
    sqlite3_update_hook(db->handle(), &wake_on_queued, this);
  }
  thread_started_hook_ = true;
  loop_.start();
}

void SharedHistory::nudge() { loop_.nudge(); }

bool SharedHistory::flush(std::chrono::milliseconds limit) { return loop_.flush(limit); }

WorkerLoop::PassEnd SharedHistory::run_pass() {
  Pass pass = push_pass();
  if (pass.outcome == Outcome::Done) ++good_passes_;
  const auto end = pass.outcome == Outcome::NoServer ? WorkerLoop::PassEnd::Idle
                   : pass.outcome == Outcome::Done   ? WorkerLoop::PassEnd::Done
                                                     : WorkerLoop::PassEnd::Failed;
  std::lock_guard lk(mutex_);
  last_ = std::move(pass);
  return end;
}

SharedHistory::Pass SharedHistory::push_pass() {
  const StationSettings settings = load_station_settings(data_dir_);
  if (settings.historyServer.empty()) {
    push_server_.reset();
    return {Outcome::NoServer, {}};
  }
  if (push_server_ && (push_conninfo_ != settings.historyServer || push_server_->broken())) push_server_.reset();
  if (!push_server_) {
    PgLimits limits = kPushLimits;
    limits.abandon = &stopping_;
    auto server = PgConnection::open(settings.historyServer, limits);
    if (!server) return {Outcome::Failed, explain_tls_failure(server.error())};
    auto version = ensure_server_schema_version(**server);
    if (!version) return {Outcome::Failed, version.error()};
    push_version_ = *version;
    push_server_ = std::move(*server);
    push_conninfo_ = settings.historyServer;
    reported_.reset();
    // Known at once, not after a long queue has gone.
    learn_protection();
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
  if (pass.outcome == Outcome::Failed) {
    push_server_.reset();
    return pass;
  }
  learn_protection();
  return pass;
}

void SharedHistory::learn_protection() {
  if (station_id_.empty()) {
    auto db = db_.lock();
    auto id = history_station_id(*db);
    if (!id) return;
    station_id_ = *id;
  }
  auto protection = rows_protected(*push_server_, station_id_, push_version_);
  if (!protection) return;
  std::lock_guard lk(mutex_);
  protected_ = *protection;
}

SharedHistory::Pass SharedHistory::push_queue(const std::string& station_name) {
  if (station_id_.empty()) {
    auto db = db_.lock();
    auto id = history_station_id(*db);
    if (!id) return {Outcome::Failed, id.error()};
    station_id_ = *id;
  }
  report_queue(station_name);
  while (!loop_.stopping()) {
    auto batch = [&] {
      auto db = db_.lock();
      return read_outbox_batch(*db, kBatchRows);
    }();
    if (!batch) return {Outcome::Failed, batch.error()};
    if (batch->last_seq == 0) {
      report_queue(station_name);
      return push_archive_paths_pass();
    }
    // Sent first, dropped after: a crash in between sends the batch again,
    // and the server keeps the rows it already has.
    const Status sent = batch->removals
                            ? remove_rows(*push_server_, station_id_, batch->removed_ids)
                            : push_rows(*push_server_, station_id_, station_name, batch->rows, push_version_);
    if (!sent && (batch->removals || !refused_for_good(*push_server_))) {
      return {Outcome::Failed, explain_write_refusal(sent.error())};
    }
    if (!sent) {
      if (Pass apart = push_one_by_one(station_name, batch->rows); apart.outcome == Outcome::Failed) return apart;
    }
    auto db = db_.lock();
    if (auto dropped = drop_outbox_through(*db, batch->last_seq); !dropped) return {Outcome::Failed, dropped.error()};
  }
  return {Outcome::Done, {}};
}

// A batch the server refused for one of its rows: the rows go one by one,
// and those refused for good are set aside with the server's reason.
SharedHistory::Pass SharedHistory::push_one_by_one(const std::string& station_name,
                                                   const std::vector<PushedRow>& rows) {
  for (const PushedRow& row : rows) {
    const Status sent = push_rows(*push_server_, station_id_, station_name, {row}, push_version_);
    if (sent) continue;
    if (!refused_for_good(*push_server_)) return {Outcome::Failed, explain_write_refusal(sent.error())};
    auto db = db_.lock();
    if (auto kept = set_aside_unpushed(*db, row.record, sent.error()); !kept) return {Outcome::Failed, kept.error()};
  }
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

SharedHistory::Pass SharedHistory::push_row_texts_pass(int since_version, const char* column, UnsentTexts unsent,
                                                       MarkTextsSent mark_sent) {
  if (push_version_ < since_version) return {Outcome::Done, {}};
  while (!loop_.stopping()) {
    auto values = [&] {
      auto db = db_.lock();
      return unsent(*db, kBatchRows);
    }();
    if (!values) return {Outcome::Failed, values.error()};
    if (values->empty()) break;
    if (auto sent = push_row_texts(*push_server_, station_id_, column, *values); !sent) {
      if (!refused_for_good(*push_server_)) return {Outcome::Failed, explain_write_refusal(sent.error())};
      // One by one: a value the server refuses for good is left off its
      // row, and the others go.
      for (const auto& value : *values) {
        const Status one = push_row_texts(*push_server_, station_id_, column, {value});
        if (!one && !refused_for_good(*push_server_)) return {Outcome::Failed, explain_write_refusal(one.error())};
      }
    }
    std::vector<std::int64_t> ids;
    ids.reserve(values->size());
    for (const auto& entry : *values) ids.push_back(entry.first);
    auto db = db_.lock();
    if (auto marked = mark_sent(*db, ids); !marked) return {Outcome::Failed, marked.error()};
  }
  return {Outcome::Done, {}};
}

SharedHistory::Deadline SharedHistory::read_deadline() const {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(read_limit_ms_.load());
}

void SharedHistory::set_read_limit(std::chrono::milliseconds limit) { read_limit_ms_ = limit.count(); }

PgConnection* SharedHistory::query_connection(const std::string& conninfo, Deadline deadline) {
  if (query_server_ && (query_conninfo_ != conninfo || query_server_->broken())) query_server_.reset();
  if (query_server_) {
    query_server_->set_deadline(deadline);
    if (query_version_ < kServerSchemaVersion) {
      auto version = server_schema_version(*query_server_);
      if (version) query_version_ = *version;
      else query_server_.reset();
    }
  }
  if (query_server_) return query_server_.get();
  // After a failure, wait a little before trying again unless the pusher
  // has reached the server since.
  if (std::chrono::steady_clock::now() < query_retry_after_ && good_passes_ == good_passes_at_failure_) return nullptr;
  const std::chrono::milliseconds read_limit(read_limit_ms_.load());
  PgLimits limits{read_limit, read_limit, kReadLockLimit};
  limits.abandon = &stopping_;
  limits.connect = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  Result<std::unique_ptr<PgConnection>> server = fail(kServerTooSlowMessage);
  if (limits.connect.count() > 0) server = PgConnection::open(conninfo, limits);
  if (server) (*server)->set_deadline(deadline);
  // Reading needs no upgrade (the pusher makes the schema): no lock taken.
  auto version = server ? server_schema_version(**server) : Result<int>(server.failure());
  if (server && version && *version >= 1) {
    query_version_ = *version;
    query_server_ = std::move(*server);
    query_conninfo_ = conninfo;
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

template <class T, class Read>
std::optional<T> SharedHistory::read_from_server(const std::string& conninfo, Deadline deadline, Read& read) {
  PgConnection* server = query_connection(conninfo, deadline);
  if (!server) return std::nullopt;
  auto answer = read(*server);
  if (!answer) {
    forget_query_connection();
    return std::nullopt;
  }
  server->set_deadline(std::nullopt);
  return std::optional<T>(std::move(*answer));
}

template <class T, class Read>
std::optional<T> SharedHistory::ask_server(Deadline deadline, Read read) {
  std::string conninfo = load_station_settings(data_dir_).historyServer;
  if (conninfo.empty()) return std::nullopt;
  auto answer = std::make_shared<std::promise<std::optional<T>>>();
  std::future<std::optional<T>> answered = answer->get_future();
  {
    std::lock_guard lk(reader_mutex_);
    // The server still owes an earlier read its answer: this one goes
    // without it.
    if (reading_) return std::nullopt;
    reading_ = true;
    if (reader_.joinable()) reader_.join();  // done already: it cleared reading_
    reader_ = std::thread([this, answer, deadline, conninfo = std::move(conninfo), read = std::move(read)]() mutable {
      std::optional<T> found = read_from_server<T>(conninfo, deadline, read);
      // Free before the answer is given: a caller that reads again at once
      // (the Dashboard's figures, then its stations) must not find this
      // read still owing.
      {
        std::lock_guard done(reader_mutex_);
        reading_ = false;
      }
      answer->set_value(std::move(found));
    });
  }
  // Whatever the client library waits for meanwhile (a name server that
  // does not answer is beyond its deadlines), the caller goes on in time.
  if (answered.wait_until(deadline + kReadGrace) != std::future_status::ready) return std::nullopt;
  return answered.get();
}

std::optional<SharedRecords> SharedHistory::search(const HistoryFilter& filter, Deadline deadline) {
  ServerFilter server_filter{filter.query, sqlite_date_bound(filter.dateFrom), sqlite_date_bound(filter.dateTo)};
  return ask_server<SharedRecords>(deadline, [this, server_filter](PgConnection& server) {
    return query_server_records(server, server_filter, query_version_);
  });
}

std::optional<DashboardStats> SharedHistory::stats(const std::string& today, Deadline deadline) {
  return ask_server<DashboardStats>(deadline,
                                    [today](PgConnection& server) { return collect_server_stats(server, today); });
}

std::optional<std::vector<StationFigures>> SharedHistory::stations(const std::string& today, Deadline deadline) {
  return ask_server<std::vector<StationFigures>>(
      deadline, [today](PgConnection& server) { return collect_station_figures(server, today); });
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

Result<std::optional<ServerClip>> SharedHistory::clip(const std::string& station_id, std::int64_t local_id) {
  if (load_station_settings(data_dir_).historyServer.empty()) return fail(kNoServerMessage);
  auto found =
      ask_server<std::optional<ServerClip>>(read_deadline(), [this, station_id, local_id](PgConnection& server) {
        return find_server_clip(server, station_id, local_id, query_version_);
      });
  if (!found) return fail(kServerUnreachableMessage);
  return std::move(*found);
}

Result<std::string> SharedHistory::own_station_id() {
  auto db = db_.lock();
  return history_station_id(*db);
}

SharedHistoryStatus SharedHistory::status() {
  const StationSettings settings = load_station_settings(data_dir_);
  SharedHistoryStatus s;
  s.configured = !settings.historyServer.empty();
  s.station = effective_station_name(settings);
  {
    auto db = db_.lock();
    auto queued = outbox_length(*db);
    auto paths = unsent_archive_path_count(*db);
    s.queued = (queued ? *queued : 0) + (paths ? *paths : 0);
  }
  if (auto id = own_station_id()) s.station_id = *id;
  if (s.configured) {
    // A history opened read-only by an older version may lack the table.
    auto db = db_.lock();
    if (auto count = unpushed_count(*db)) s.unpushed_count = *count;
    if (auto rows = unpushed_rows(*db, kListedUnpushed)) s.unpushed = std::move(*rows);
  }
  std::lock_guard lk(mutex_);
  if (s.configured) {
    s.connected = last_.outcome == Outcome::Done && !query_failed_;
    s.error = last_.outcome == Outcome::Failed ? last_.error : std::string();
    s.rows_protected = protected_;
  }
  return s;
}

namespace {
nlohmann::ordered_json unpushed_json(const std::vector<UnpushedRow>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const UnpushedRow& r : rows) {
    out.push_back(
        {{"id", r.record_id}, {"order_no", r.order_no}, {"reason", r.reason}, {"set_aside_at", r.set_aside_at}});
  }
  return out;
}
}  // namespace

nlohmann::ordered_json status_to_json(const SharedHistoryStatus& s) {
  return {{"configured", s.configured},
          {"connected", s.connected},
          {"station", s.station},
          {"queued", s.queued},
          {"error", s.error},
          {"rows_protected", s.rows_protected ? nlohmann::ordered_json(*s.rows_protected) : nullptr},
          {"station_id", s.station_id},
          {"set_aside_count", s.unpushed_count},
          {"set_aside", unpushed_json(s.unpushed)}};
}

Result<SharedHistory::ConnectionTest> SharedHistory::test_connection(const std::string& conninfo) {
  auto server = PgConnection::open(conninfo, kTestLimits);
  if (!server) return fail(explain_tls_failure(server.error()));
  auto version = ensure_server_schema_version(**server);
  if (!version) return version.failure();
  auto rows = server_row_count(**server);
  if (!rows) return rows.failure();
  auto id = own_station_id();
  if (!id) return id.failure();
  auto protection = rows_protected(**server, *id, *version);
  if (!protection) return protection.failure();
  if (load_station_settings(data_dir_).historyServer == conninfo) {
    std::lock_guard lk(mutex_);
    protected_ = *protection;
  }
  return ConnectionTest{*rows, (*server)->tls(), *protection};
}

}  // namespace velkor
