#pragma once
// This station's link to the optional shared history server. A pusher
// thread of its own sends the local queue (shared_outbox) whenever the
// server can be reached, so a slow or absent server never delays a save;
// the search, the statistics and the exports ask the server when it answers
// and otherwise fall back to the local history.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "base/worker_loop.h"
#include "history/queues/unpushed_rows.h"
#include "history/record.h"
#include "history/stats/dashboard_stats.h"
#include "shared_history/pg_connection.h"
#include "shared_history/schema/server_read_aids.h"
#include "shared_history/server_history.h"

namespace velkor {

class LockedHistory;

inline constexpr const char* kNoServerMessage = "ยังไม่ได้ตั้งเซิร์ฟเวอร์ประวัติกลาง";
inline constexpr const char* kServerUnreachableMessage = "ติดต่อเซิร์ฟเวอร์ประวัติกลางไม่ได้";

struct SharedHistoryStatus {
  bool configured = false;  // a server is set in station.json
  bool connected = false;   // the last contact with it worked
  std::string station;      // the name this station files under
  std::int64_t queued = 0;  // changes not yet on the server (rows, removals, archived paths)
  std::string error;        // the last contact's failure, if any
  // Whether the server holds this station's login to its own rows (one
  // role per station); none until the pusher has first reached the server
  // (it asks as soon as it connects).
  std::optional<bool> rows_protected;
  std::string station_id;  // the id this station's rows carry on the server
  // Rows the server refused for good, set aside: how many, and the newest.
  std::int64_t unpushed_count = 0;
  std::vector<UnpushedRow> unpushed;
};

// The status as the page reads it: {configured, connected, station, queued,
// error, rows_protected, station_id, set_aside_count, set_aside: [{id,
// order_no, reason, set_aside_at}]}.
nlohmann::ordered_json status_to_json(const SharedHistoryStatus& s);

class SharedHistory {
 public:
  SharedHistory(LockedHistory& db, std::filesystem::path data_dir);
  ~SharedHistory();
  SharedHistory(const SharedHistory&) = delete;
  SharedHistory& operator=(const SharedHistory&) = delete;

  // Starts the pusher; until then nothing is sent (tests build AppState
  // without it).
  void start();
  // Asks the pusher for a pass now (a row was filed, the settings changed).
  void nudge();
  // Waits for a pass that starts after this call; true when it left nothing
  // queued (or no server is set), false when it failed or time ran out.
  bool flush(std::chrono::milliseconds limit);

  using Deadline = std::chrono::steady_clock::time_point;
  // How long a search or the Dashboard waits for the server's answer before
  // it goes without it.
  static constexpr std::chrono::milliseconds kReadLimit{1500};
  // When a search or the Dashboard must have the server's answer: from now on.
  Deadline read_deadline() const;
  // Tests that need the server's answer on a machine far busier than any
  // station lengthen it; the station keeps kReadLimit.
  void set_read_limit(std::chrono::milliseconds limit);

  // Nothing when no server is set or it does not answer by `deadline`: then
  // the caller answers from the local history at once. After such a
  // failure the server is asked again only after a short pause (or once the
  // pusher has reached it).
  std::optional<SharedRecords> search(const HistoryFilter& filter, Deadline deadline);
  std::optional<SharedRecords> search(const HistoryFilter& filter) { return search(filter, read_deadline()); }
  std::optional<DashboardStats> stats(const std::string& today, Deadline deadline);
  // The Dashboard's table of stations; nothing as for stats().
  std::optional<std::vector<StationFigures>> stations(const std::string& today, Deadline deadline);
  SharedHistoryStatus status();
  // One row of any station as the server holds it; fails with a Thai text
  // when no server is set or it cannot be reached.
  Result<std::optional<ServerClip>> clip(const std::string& station_id, std::int64_t local_id);
  // The id under which this station's rows are known on the server.
  Result<std::string> own_station_id();

  // What "ทดสอบการเชื่อมต่อ" reports.
  struct ConnectionTest {
    std::int64_t rows = 0;
    PgConnection::Tls tls;
    bool rows_protected = false;
  };
  // Connects, creates or upgrades the schema and answers the rows stored,
  // how the link is protected and whether this station's rows are. A
  // certificate that does not verify is refused with a Thai reason.
  Result<ConnectionTest> test_connection(const std::string& conninfo);

 private:
  enum class Outcome { NoServer, Done, Failed };
  struct Pass {
    Outcome outcome;
    std::string error;
  };
  WorkerLoop::PassEnd run_pass();
  Pass push_pass();
  Pass push_queue(const std::string& station_name);
  void report_queue(const std::string& station_name);
  // Asks the server whether this station's rows are held to its login.
  void learn_protection();
  Pass push_one_by_one(const std::string& station_name, const std::vector<PushedRow>& rows);
  Pass push_archive_paths_pass();
  // One text column of rows already pushed, from a queue in history.db.
  using UnsentTexts = Result<std::vector<std::pair<std::int64_t, std::optional<std::string>>>> (*)(HistoryDb&, int);
  using MarkTextsSent = Status (*)(HistoryDb&, const std::vector<std::int64_t>&);
  Pass push_row_texts_pass(int since_version, const char* column, UnsentTexts unsent, MarkTextsSent mark_sent);
  // Runs `read` on the connection of the searches, on a thread of its own,
  // and answers what it read by `deadline`, or nothing.
  template <class T, class Read>
  std::optional<T> ask_server(Deadline deadline, Read read);
  template <class T, class Read>
  std::optional<T> read_from_server(const std::string& conninfo, Deadline deadline, Read& read);
  PgConnection* query_connection(const std::string& conninfo, Deadline deadline);
  void forget_query_connection();

  LockedHistory& db_;
  std::filesystem::path data_dir_;
  bool thread_started_hook_ = false;

  std::mutex mutex_;  // guards last_ and protected_; never held while waiting for the history lock
  Pass last_{Outcome::NoServer, {}};
  std::optional<bool> protected_;
  std::atomic<std::uint64_t> good_passes_{0};

  std::atomic<std::int64_t> read_limit_ms_{kReadLimit.count()};
  std::atomic<bool> stopping_{false};  // ends the pusher's waits for the server
  // The pusher's own connection (pusher thread only).
  std::unique_ptr<PgConnection> push_server_;
  std::string push_conninfo_;
  int push_version_ = kServerSchemaVersion;
  std::string station_id_;
  // What this station last told the server of itself (pusher thread only).
  std::optional<std::pair<std::string, std::int64_t>> reported_;

  // The thread of the read in progress, if any; one at a time.
  std::mutex reader_mutex_;
  bool reading_ = false;
  std::thread reader_;
  // The connection of the search, statistics and exports (the reading
  // thread only).
  std::unique_ptr<PgConnection> query_server_;
  std::string query_conninfo_;
  int query_version_ = kServerSchemaVersion;
  std::chrono::steady_clock::time_point query_retry_after_{};
  std::uint64_t good_passes_at_failure_ = 0;
  std::atomic<bool> query_failed_{false};  // the last search or statistics fell back

  WorkerLoop loop_;  // last: its thread stops before the members above go
};

}  // namespace velkor
