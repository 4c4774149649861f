#include "shared_history/server_history.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "history/search/gram_blocks.h"
#include "history/search/order_index.h"
#include "shared_history/schema/server_chart_counts.h"
#include "shared_history/schema/server_read_aids.h"

namespace velkor {

Status push_rows(PgConnection& server, const std::string& station_id, const std::string& station_name,
                 const std::vector<PushedRow>& rows, int version) {
  if (rows.empty()) return success();
  const bool with_facts = version >= 2;
  const bool with_picture = version >= 5;
  std::string sql =
      "INSERT INTO shared_records (station_id, local_id, station_name, order_no, file_path, started_at, "
      "duration_sec, file_size_mb, scan_method, operator, utc_date, local_day";
  if (with_facts) sql += ", clip_sha256, recovered, archive_path";
  if (with_picture) sql += ", cut_short, bad_picture_sec";
  sql += ") VALUES ";
  std::vector<PgParam> params = {station_id, station_name};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto n = [&](int k) { return "$" + std::to_string(params.size() + static_cast<std::size_t>(k)); };
    sql += i ? ", (" : "(";
    sql += "$1, " + n(1) + "::bigint, $2, " + n(2) + ", " + n(3) + ", " + n(4) + ", " + n(5) + "::bigint, " + n(6) +
           "::double precision, " + n(7) + ", " + n(8) + ", " + n(9) + ", " + n(10);
    if (with_facts) sql += ", " + n(11) + ", " + n(12) + "::boolean, " + n(13);
    if (with_picture) sql += ", " + n(with_facts ? 14 : 11) + "::boolean, " + n(with_facts ? 15 : 12) + "::bigint";
    sql += ")";
    const Record& r = rows[i].record;
    params.emplace_back(std::to_string(r.id));
    params.emplace_back(r.order_no);
    params.emplace_back(r.file_path);
    params.emplace_back(r.started_at);
    params.emplace_back(std::to_string(r.duration_sec));
    params.emplace_back(bare_number(r.file_size_mb));
    params.emplace_back(r.scan_method);
    params.emplace_back(r.operator_name);
    params.emplace_back(rows[i].utc_date);
    params.emplace_back(rows[i].local_day);
    if (with_facts) {
      params.emplace_back(rows[i].clip_sha256.empty() ? PgParam() : PgParam(rows[i].clip_sha256));
      params.emplace_back(rows[i].recovered ? "true" : "false");
      params.emplace_back(rows[i].archive_path);
    }
    if (with_picture) {
      params.emplace_back(r.cut_short ? "true" : "false");
      params.emplace_back(std::to_string(r.bad_picture_sec));
    }
  }
  sql += " ON CONFLICT (station_id, local_id) DO NOTHING";
  auto done = server.exec(sql, params);
  if (!done) return done.failure();
  return success();
}

Status push_archive_paths(PgConnection& server, const std::string& station_id,
                          const std::vector<std::pair<std::int64_t, std::optional<std::string>>>& paths) {
  return push_row_texts(server, station_id, "archive_path", paths);
}

Status push_row_texts(PgConnection& server, const std::string& station_id, const char* column,
                      const std::vector<std::pair<std::int64_t, std::optional<std::string>>>& paths) {
  if (paths.empty()) return success();
  // The column's name comes from the program, never from input.
  std::string sql = "UPDATE shared_records AS s SET " + std::string(column) + " = v.path FROM (VALUES ";
  std::vector<PgParam> params = {station_id};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    sql += i ? ", (" : "(";
    sql += "$" + std::to_string(params.size() + 1) + "::bigint, $" + std::to_string(params.size() + 2) + "::text)";
    params.emplace_back(std::to_string(paths[i].first));
    params.emplace_back(paths[i].second);
  }
  sql += ") AS v (local_id, path) WHERE s.station_id = $1 AND s.local_id = v.local_id";
  auto done = server.exec(sql, params);
  if (!done) return done.failure();
  return success();
}

Result<std::optional<ServerClip>> find_server_clip(PgConnection& server, const std::string& station_id,
                                                   std::int64_t local_id, int version) {
  const std::string facts = version >= 2 ? "COALESCE(clip_sha256, ''), archive_path" : "'', NULL::text";
  auto found = server.exec("SELECT file_path, station_name, " + facts +
                               " FROM shared_records WHERE station_id = $1 AND local_id = $2::bigint",
                           {station_id, std::to_string(local_id)});
  if (!found) return found.failure();
  if (found->rows() == 0) return std::optional<ServerClip>{};
  ServerClip clip;
  clip.file_path = found->text(0, 0);
  clip.station_name = found->text(0, 1);
  clip.sha256 = found->text(0, 2);
  if (!found->is_null(0, 3)) clip.archive_path = found->text(0, 3);
  return std::optional<ServerClip>(std::move(clip));
}

Status remove_rows(PgConnection& server, const std::string& station_id, const std::vector<std::int64_t>& local_ids) {
  if (local_ids.empty()) return success();
  std::string ids = "{";
  for (std::size_t i = 0; i < local_ids.size(); ++i) ids += (i ? "," : "") + std::to_string(local_ids[i]);
  ids += "}";
  auto done = server.exec("DELETE FROM shared_records WHERE station_id = $1 AND local_id = ANY($2::bigint[])",
                          {station_id, ids});
  if (!done) return done.failure();
  return success();
}

namespace {

// The columns of the search's select, read by read_shared_records.
constexpr int kSharedRecordColumns = 14;

SharedRecords read_shared_records(const PgResult& result) {
  SharedRecords out;
  for (int i = 0; i < result.rows(); ++i) {
    out.records.push_back(
        Record{{result.text(i, 1), result.text(i, 2), result.text(i, 3), result.integer(i, 4), result.real(i, 5),
                result.text(i, 6), result.text(i, 7), result.text(i, 12) == "t", result.integer(i, 13)},
               result.integer(i, 0)});
    out.stations.push_back(result.text(i, 8));
    SharedClipFacts facts{result.text(i, 9), result.text(i, 10), std::nullopt};
    if (!result.is_null(i, 11)) facts.archive_path = result.text(i, 11);
    out.facts.push_back(std::move(facts));
  }
  return out;
}

// The matches read through the trigram index alone (a bitmap of its
// candidates, the rows in the order they lie), when they are few: their
// newest 1000. Nothing when there are more, or no trigram index. The
// planner cannot see from its statistics how the matches of a piece lie in
// time, and for a piece of middling frequency it walks the time index
// through most of the table; this asks the index first.
Result<std::optional<SharedRecords>> read_few_matches(PgConnection& server, const std::string& select,
                                                      const std::string& where, const std::vector<PgParam>& params,
                                                      int few) {
  if (auto begun = server.exec("BEGIN READ ONLY"); !begun) return begun.failure();
  auto read = [&]() -> Result<std::optional<SharedRecords>> {
    auto indexed = server.exec("SELECT to_regclass('shared_records_order_trgm') IS NOT NULL");
    if (!indexed) return indexed.failure();
    if (indexed->text(0, 0) != "t") return std::optional<SharedRecords>{};
    for (const char* setting : {"SET LOCAL enable_seqscan = off", "SET LOCAL enable_indexscan = off"}) {
      if (auto set = server.exec(setting); !set) return set.failure();
    }
    const std::string cap = std::to_string(few + 1);
    auto found = server.exec("SELECT * FROM (SELECT *, count(*) OVER () FROM (" + select + where + " LIMIT " + cap +
                                 ") m) c ORDER BY started_at DESC LIMIT 1000",
                             params);
    if (!found) return found.failure();
    if (found->rows() > 0 && found->integer(0, kSharedRecordColumns) > few) return std::optional<SharedRecords>{};
    return std::optional<SharedRecords>(read_shared_records(*found));
  };
  auto answer = read();
  // A read-only transaction: its end changes nothing, and a failure of the
  // read is the one to report.
  (void)server.exec(answer ? "COMMIT" : "ROLLBACK");
  return answer;
}

// The LIKE of SQLite over the lower-case form of an order number before it:
// ASCII letters fold case (lower() under the C collation folds those only),
// nothing escapes % and _. `param` adds the pattern's parameter.
template <class AddParam>
std::string like_condition(AddParam& param, const std::string& query) {
  return " LIKE lower(" + param("%" + query + "%") + "::text COLLATE \"C\") ESCAPE ''";
}

// A text[] value: each element quoted, its quotes and backslashes escaped.
std::string text_array(const std::vector<std::string>& elements) {
  std::string array = "{";
  for (const std::string& element : elements) {
    array += array.size() > 1 ? ",\"" : "\"";
    for (const char c : element) {
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
    array += '"';
  }
  return array + "}";
}

// The rows a plan of EXPLAIN (FORMAT JSON) expects; -1 when the text says
// nothing of them.
double expected_rows(const std::string& explained) {
  const auto plans = nlohmann::json::parse(explained, nullptr, false);
  if (!plans.is_array() || plans.empty() || !plans[0].is_object()) return -1;
  const auto plan = plans[0].find("Plan");
  if (plan == plans[0].end() || !plan->is_object()) return -1;
  const auto rows = plan->find("Plan Rows");
  return rows != plan->end() && rows->is_number() ? rows->get<double>() : -1;
}

// A text without three characters in a row, with pieces (characters and
// pairs of characters, gram_blocks.h) that every match holds: the
// candidates of the pieces' index, read and sorted, when the planner expects
// at most `few` of them (from the index's own statistics, which ANALYZE
// keeps; a count would cost as much as the read). Nothing when it expects
// more (pieces that common have their matches among the newest rows), or
// there is no such index. `where` and `params` hold the date conditions.
// The LIKE reads a form of the order number the trigram index does not
// cover: that index has nothing to narrow here, and its inexact bitmap would
// make every candidate's pieces be computed again.
Result<std::optional<SharedRecords>> read_gram_candidates(PgConnection& server, const std::string& select,
                                                          const std::string& where, std::vector<PgParam> params,
                                                          const std::vector<std::string>& grams,
                                                          const std::string& query, int few) {
  const std::size_t date_params = params.size();
  auto param = [&](PgParam value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  };
  const std::string holds =
      where + " AND velkor_order_grams(lower(order_no)) @> " + param(text_array(grams)) + "::text[]";
  const std::string like = " AND lower(order_no || '')" + like_condition(param, query);
  if (auto begun = server.exec("BEGIN READ ONLY"); !begun) return begun.failure();
  auto read = [&]() -> Result<std::optional<SharedRecords>> {
    auto indexed = server.exec("SELECT to_regclass('shared_records_order_grams') IS NOT NULL");
    if (!indexed) return indexed.failure();
    if (indexed->text(0, 0) != "t") return std::optional<SharedRecords>{};
    // No more candidates than the rows of the rarest piece, whatever the
    // pieces have to do with each other (the planner takes them to have
    // nothing, and expects too few of pieces that come together).
    double fewest = -1;
    for (const std::string& gram : grams) {
      std::vector<PgParam> piece(params.begin(), params.begin() + static_cast<std::ptrdiff_t>(date_params));
      piece.emplace_back(text_array({gram}));
      auto plan =
          server.exec("EXPLAIN (FORMAT JSON) SELECT 1 FROM shared_records" + where +
                          " AND velkor_order_grams(lower(order_no)) @> $" + std::to_string(piece.size()) + "::text[]",
                      piece);
      if (!plan) return plan.failure();
      const double expected = expected_rows(plan->text(0, 0));
      if (expected < 0) return std::optional<SharedRecords>{};
      fewest = fewest < 0 ? expected : std::min(fewest, expected);
    }
    if (fewest > few) return std::optional<SharedRecords>{};
    // The candidates' bitmap, and no helpers: the read is small.
    for (const char* setting : {"SET LOCAL enable_seqscan = off", "SET LOCAL enable_indexscan = off",
                                "SET LOCAL max_parallel_workers_per_gather = 0"}) {
      if (auto set = server.exec(setting); !set) return set.failure();
    }
    auto found = server.exec(select + holds + like + " ORDER BY started_at DESC LIMIT 1000", params);
    if (!found) return found.failure();
    return std::optional<SharedRecords>(read_shared_records(*found));
  };
  auto answer = read();
  // A read-only transaction: its end changes nothing.
  (void)server.exec(answer ? "COMMIT" : "ROLLBACK");
  return answer;
}

// The pieces the server looks up: the pairs of characters, or where there
// are none the lone characters (beside a pair, a character narrows little
// and costs the index a long list).
std::vector<std::string> server_grams(const std::string& query) {
  std::vector<std::string> grams = like_pattern_grams(query);
  if (std::any_of(grams.begin(), grams.end(), [](const std::string& g) { return g.size() == 2; })) {
    std::erase_if(grams, [](const std::string& g) { return g.size() != 2; });
  }
  return grams;
}

}  // namespace

Result<SharedRecords> query_server_records(PgConnection& server, const ServerFilter& filter, int version,
                                           int few_matches) {
  std::string select =
      "SELECT local_id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator, "
      "station_name, station_id, ";
  select += version >= 2 ? "COALESCE(clip_sha256, ''), archive_path" : "'', NULL::text";
  select += version >= 5 ? ", COALESCE(cut_short, false), COALESCE(bad_picture_sec, 0)" : ", false, 0::bigint";
  select += "\nFROM shared_records";
  std::string where = " WHERE true";
  std::vector<PgParam> params;
  auto param = [&](PgParam value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  };
  // Each bound also on the time itself, a day wider (a row's text begins
  // with its local date, within a day of its UTC date), so that a walk by
  // the time index starts and ends near the range.
  std::string walk_bounds;
  if (filter.utc_from) {
    const std::string from = param(*filter.utc_from);
    where += " AND utc_date >= " + from;
    walk_bounds += " AND started_at >= to_char(" + from + "::date - 1, 'YYYY-MM-DD')";
  }
  if (filter.utc_to) {
    const std::string to = param(*filter.utc_to);
    where += " AND utc_date <= " + to;
    walk_bounds += " AND started_at < to_char(" + to + "::date + 2, 'YYYY-MM-DD')";
  }
  // A text without three characters in a row: few candidates of the
  // characters and pairs of characters it holds are read through their
  // index (the dates only filter them: as bounds of the time index they
  // would add its bitmap of the whole range).
  if (const auto grams = server_grams(filter.query);
      few_matches > 0 && !grams.empty() && !order_index_match(filter.query)) {
    auto few = read_gram_candidates(server, select, where, params, grams, filter.query, kFewGramCandidates);
    if (!few) return few.failure();
    if (*few) return std::move(**few);
  }
  where += walk_bounds;
  if (!filter.query.empty()) where += " AND lower(order_no)" + like_condition(param, filter.query);
  // A text with a piece of three characters that the trigram index can
  // narrow: few matches are read through it.
  if (order_index_match(filter.query)) {
    auto few = read_few_matches(server, select, where, params, few_matches);
    if (!few) return few.failure();
    if (*few) return std::move(**few);
  }
  // Otherwise the planner chooses from its statistics: the trigram index
  // and a sort, or a walk of the time index newest first until 1000 match.
  // A text without three characters in a row gives the trigram index nothing
  // to narrow (its bitmap holds every row); its pieces are common, so the
  // walk finds its matches soon (the planner, which cannot tell how common
  // a LIKE's matches are, may instead read and sort the whole table).
  const std::string sql = select + where + " ORDER BY started_at DESC LIMIT 1000";
  if (filter.query.empty() || order_index_match(filter.query) || few_matches == 0) {
    auto result = server.exec(sql, params);
    if (!result) return result.failure();
    return read_shared_records(*result);
  }
  if (auto begun = server.exec("BEGIN READ ONLY"); !begun) return begun.failure();
  auto result = [&]() -> Result<PgResult> {
    for (const char* setting : {"SET LOCAL enable_bitmapscan = off", "SET LOCAL enable_seqscan = off"}) {
      if (auto set = server.exec(setting); !set) return set.failure();
    }
    return server.exec(sql, params);
  }();
  (void)server.exec(result ? "COMMIT" : "ROLLBACK");
  if (!result) return result.failure();
  return read_shared_records(*result);
}

Result<DashboardStats> collect_server_stats(PgConnection& server, const std::string& today) {
  // One snapshot for all the figures, as the local figures share one lock.
  if (auto begun = server.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun) return begun.failure();
  auto stats = collect_counted_server_stats(server, today);
  if (stats) {
    auto charts = collect_server_charts(server, today);
    if (charts) {
      stats->charts = std::move(*charts);
    } else {
      stats = charts.failure();
    }
  }
  // Ends a read-only snapshot: the figures are read already, and a failure
  // here leaves nothing half-written to report.
  (void)server.exec(stats ? "COMMIT" : "ROLLBACK");
  return stats;
}

Result<std::int64_t> server_row_count(PgConnection& server) {
  auto count = server.exec("SELECT COUNT(*) FROM shared_records");
  if (!count) return count.failure();
  return count->integer(0, 0);
}

}  // namespace velkor
