#include "shared_history/pg_connection.h"

#include <charconv>
#include <cstring>

namespace velkor {
namespace {

// libpq's messages end in a line break (and sometimes carry a detail line).
std::string first_line(const char* message) {
  std::string text = message ? message : "";
  if (text.rfind("ERROR:  ", 0) == 0) text.erase(0, 8);
  const auto end = text.find('\n');
  if (end != std::string::npos) text.erase(end);
  return text.empty() ? "the history server did not answer" : text;
}

template <class T>
T number(const char* text) {
  T value{};
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

}  // namespace

std::int64_t PgResult::integer(int row, int col) const { return number<std::int64_t>(PQgetvalue(r_.get(), row, col)); }

double PgResult::real(int row, int col) const { return number<double>(PQgetvalue(r_.get(), row, col)); }

Result<std::unique_ptr<PgConnection>> PgConnection::open(const std::string& conninfo, int connect_timeout_seconds) {
  // Keyword arrays with expand_dbname let the stored text be a URI or
  // keyword/value text while the timeout and the encoding are set here.
  const std::string timeout = std::to_string(connect_timeout_seconds);
  // A server that vanishes mid-statement is noticed within seconds too.
  const char* keywords[] = {
      "dbname", "connect_timeout", "client_encoding", "application_name", "keepalives_idle", "tcp_user_timeout",
      nullptr};
  const char* values[] = {conninfo.c_str(), timeout.c_str(), "UTF8", "velkor", "10", "15000", nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  if (conn == nullptr) return fail("out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = first_line(PQerrorMessage(conn));
    PQfinish(conn);
    return fail(std::move(message));
  }
  // The server's notices ("already exists, skipping") are not the user's concern.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<PgConnection>(new PgConnection(conn));
}

PgConnection::~PgConnection() { PQfinish(conn_); }

PgConnection::Tls PgConnection::tls() const {
  Tls out;
  out.encrypted = PQsslInUse(conn_) != 0;
  if (!out.encrypted) return out;
  if (const char* protocol = PQsslAttribute(conn_, "protocol")) out.protocol = protocol;
  // The mode in force (from the text, the environment or the default).
  PQconninfoOption* options = PQconninfo(conn_);
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "sslmode") == 0 && o->val != nullptr) {
      out.verified = std::strcmp(o->val, "verify-ca") == 0 || std::strcmp(o->val, "verify-full") == 0;
    }
  }
  PQconninfoFree(options);
  return out;
}

Result<std::string> PgConnection::encrypt_password(const std::string& role, const std::string& password) {
  char* hashed = PQencryptPasswordConn(conn_, password.c_str(), role.c_str(), nullptr);
  if (hashed == nullptr) return fail(first_line(PQerrorMessage(conn_)));
  std::string out = hashed;
  PQfreemem(hashed);
  return out;
}

Result<PgResult> PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* raw =
      PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
  PgResult result(raw);
  const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return fail(first_line(raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_)));
  }
  return result;
}

}  // namespace velkor
