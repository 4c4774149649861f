/*
 * Answers the commands for station settings and the history server, and the two that read history.
 * A connection text is masked on its way out, and the stored password is put back on its way in.
 * Search and dashboard ask state.shared first and turn to the local database when it gives
 * nothing.
 */
#include "commands/station_bodies.h"

#include "app/app_state.h"
#include "history/record_json_writer.h"
#include "history/stats/dashboard_stats.h"
#include "platform/clock.h"
#include "shared_history/connection_text.h"
#include "shared_history/schema/station_roles.h"
#include "shared_history/tls_failure.h"

namespace velkor {
namespace {
using Json = nlohmann::ordered_json;
}  // namespace

constexpr int kAdminConnectSeconds = 10;

CommandAnswer load_station_settings_body(AppState& state) {
  StationSettings s = load_station_settings(state.data_dir());
  // Only this copy is masked; the stored settings keep the real password.
  s.historyServer = mask_password(s.historyServer);
  return station_settings_to_json(s);
}

CommandAnswer save_station_settings_body(AppState& state, StationSettings settings) {
  const StationSettings stored = load_station_settings(state.data_dir());
  // The old settings must be read before the save replaces them, or the mask itself would be
  // stored as the password.
  settings.historyServer = keep_stored_password(settings.historyServer, stored.historyServer);
  if (auto written = save_station_settings(state.data_dir(), settings); !written) return written.failure();
  // Comes after the write, so that work started by the nudge can find the new settings.
  state.shared->nudge();
  return Json(nullptr);
}

CommandAnswer test_history_server_body(AppState& state, const StationSettings& settings) {
  // Lets the settings be tested with the mask still in them. Nothing is saved.
  const StationSettings stored = load_station_settings(state.data_dir());
  const std::string conninfo = keep_stored_password(settings.historyServer, stored.historyServer);
  if (conninfo.empty()) return fail("ยังไม่ได้ระบุเซิร์ฟเวอร์ประวัติ");
  auto tested = state.shared->test_connection(conninfo);
  if (!tested) return tested.failure();
  Json j;
  // The name comes from the settings under test, not from the stored ones.
  j["station"] = effective_station_name(settings);
  j["rows"] = tested->rows;
  j["encrypted"] = tested->tls.encrypted;
  j["verified"] = tested->tls.verified;
  j["tls_protocol"] = tested->tls.protocol;
  j["rows_protected"] = tested->rows_protected;
  return j;
}

CommandAnswer create_station_role_body(AppState&, const std::string& server, const std::string& role,
                                       const std::string& password, const std::string& station_id) {
  if (server.empty()) return fail("ยังไม่ได้ระบุเซิร์ฟเวอร์ประวัติ");
  auto admin = PgConnection::open(server, kAdminConnectSeconds);
  if (!admin) return fail(explain_tls_failure(admin.error()));
  auto grant = create_station_role(**admin, StationRoleRequest{role, password, station_id});
  if (!grant) return grant.failure();
  Json j;
  j["role"] = grant->role;
  // Taken from the grant, because the password argument may have been empty.
  j["password"] = grant->password;
  j["station_id"] = grant->station_id;
  return j;
}

CommandAnswer shared_history_status_body(AppState& state) { return status_to_json(state.shared->status()); }

TextAnswer search_history_body(AppState& state, std::string query, std::string date_from, std::string date_to) {
  const HistoryFilter filter{std::move(query), std::move(date_from), std::move(date_to)};
  // A shared answer with no rows still counts as an answer, so the local history is not searched
  // then.
  if (auto shared = state.shared->search(filter)) {
    // Names the row for the player and the check (with its local id).
    RecordJsonWriter rows({"station", "station_id"});
    // The three lists run in parallel by index, and the two added values must keep the order of
    // the names given to the writer.
    for (std::size_t i = 0; i < shared->records.size(); ++i) {
      rows.add(shared->records[i], {shared->stations[i], shared->facts[i].station_id});
    }
    return AnswerText{rows.finish()};
  }
  // The lambda ends the lock before the rows are written out as JSON.
  auto local = [&] {
    auto db = state.db.lock();
    return query_records(*db, filter);
  }();
  if (!local) return local.failure();
  RecordJsonWriter rows;
  for (const Record& r : *local) rows.add(r);
  return AnswerText{rows.finish()};
}

CommandAnswer dashboard_stats_body(AppState& state) {
  const auto local = to_local_time(state.clock.now());
  // Stays empty when the local time cannot be worked out; both sources get the same text.
  const std::string today = local ? format_local(*local, "%Y-%m-%d") : std::string();
  // One deadline for both: the Dashboard answers in time as a whole.
  const auto deadline = state.shared->read_deadline();
  if (auto shared = state.shared->stats(today, deadline)) {
    // With a server, a table of its stations besides the figures.
    Json answer = stats_to_json(*shared);
    // Without station figures the key is left out and the totals are still answered.
    if (auto stations = state.shared->stations(today, deadline)) {
      answer["by_station"] = station_figures_to_json(*stations);
    }
    return answer;
  }
  // Locked only once the shared history has given no answer, so waiting for a server does not hold
  // the database.
  auto db = state.db.lock();
  auto stats = collect_dashboard_stats(*db, today);
  if (!stats) return stats.failure();
  return stats_to_json(*stats);
}

}  // namespace velkor
