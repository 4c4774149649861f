#include "shared_history/pg_connection.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

// The server's own limit answers first, with its own words; this client's
// deadline is the backstop for a server that answers nothing at all.
constexpr auto kClientGrace = std::chrono::milliseconds(1000);
// A transaction left open by a station that vanished holds its locks no
// longer than this.
constexpr auto kIdleInTransaction = std::chrono::seconds(60);
// Cancel requests sent to a server that may never answer them, at most.
constexpr int kMaxCancelsInFlight = 4;
std::atomic<int> cancels_in_flight{0};

constexpr const char* kConnectionLostMessage = "the connection to the history server was lost";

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

// The options the connection text already carries, if any, with this
// program's limits after them (the later setting wins).
std::string session_options(const std::string& conninfo, const PgLimits& limits) {
  std::string options;
  char* error = nullptr;
  if (PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &error)) {
    for (PQconninfoOption* o = parsed; o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, "options") == 0 && o->val != nullptr) options = o->val;
    }
    PQconninfoFree(parsed);
  }
  PQfreemem(error);
  const auto ms = [](auto d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  if (!options.empty()) options += ' ';
  options += "-c statement_timeout=" + ms(limits.statement) + " -c lock_timeout=" + ms(limits.lock) +
             " -c idle_in_transaction_session_timeout=" + ms(kIdleInTransaction);
  return options;
}

// How often a wait looks whether its owner is stopping.
constexpr std::chrono::milliseconds::rep kAbandonCheckMs = 100;

bool wait_on_socket(int socket, short events, Clock::time_point until, const std::atomic<bool>* abandon) {
  if (socket < 0) return false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || (abandon != nullptr && abandon->load())) return false;
    pollfd fd{socket, events, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::min(left, kAbandonCheckMs)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::int64_t PgResult::integer(int row, int col) const { return number<std::int64_t>(PQgetvalue(r_.get(), row, col)); }

double PgResult::real(int row, int col) const {
  const double value = number<double>(PQgetvalue(r_.get(), row, col));
  return std::isfinite(value) ? value : 0;
}

Result<std::unique_ptr<PgConnection>> PgConnection::open(const std::string& conninfo, int connect_timeout_seconds) {
  return open(conninfo, PgLimits{std::chrono::seconds(connect_timeout_seconds), std::chrono::minutes(10),
                                 std::chrono::seconds(30)});
}

Result<std::unique_ptr<PgConnection>> PgConnection::open(const std::string& conninfo, const PgLimits& limits) {
  // Keyword arrays with expand_dbname let the stored text be a URI or
  // keyword/value text while the limits and the encoding are set here.
  const std::string options = session_options(conninfo, limits);
  const std::string timeout =
      std::to_string(std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(limits.connect).count()));
  // A server that vanishes mid-statement is noticed within seconds too.
  const char* keywords[] = {"dbname",          "connect_timeout",  "client_encoding", "application_name",
                            "keepalives_idle", "tcp_user_timeout", "options",         nullptr};
  const char* values[] = {conninfo.c_str(), timeout.c_str(), "UTF8", "velkor", "10", "15000", options.c_str(), nullptr};
  const auto until = Clock::now() + limits.connect;
  PGconn* conn = PQconnectStartParams(keywords, values, /*expand_dbname=*/1);
  if (conn == nullptr) return fail("out of memory");
  const auto failed = [&](std::string message) -> Result<std::unique_ptr<PgConnection>> {
    PQfinish(conn);
    return fail(std::move(message));
  };
  if (PQstatus(conn) == CONNECTION_BAD) return failed(first_line(PQerrorMessage(conn)));
  for (PostgresPollingStatusType polled = PGRES_POLLING_WRITING; polled != PGRES_POLLING_OK;) {
    if (polled == PGRES_POLLING_FAILED) return failed(first_line(PQerrorMessage(conn)));
    // The socket may change from one address of the text to the next.
    if (!wait_on_socket(PQsocket(conn), polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, until, limits.abandon)) {
      return failed(kServerTooSlowMessage);
    }
    polled = PQconnectPoll(conn);
  }
  if (PQsetnonblocking(conn, 1) != 0) return failed(first_line(PQerrorMessage(conn)));
  // The server's notices ("already exists, skipping") are not the user's concern.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<PgConnection>(new PgConnection(conn, limits));
}

PgConnection::~PgConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

PgConnection::Tls PgConnection::tls() const {
  Tls out;
  if (conn_ == nullptr) return out;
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
  if (conn_ == nullptr) return fail(kConnectionLostMessage);
  // Asks the server its password_encryption: a statement like any other.
  char* hashed = nullptr;
  {
    auto method = exec("SHOW password_encryption");
    if (!method) return method.failure();
    hashed = PQencryptPasswordConn(conn_, password.c_str(), role.c_str(), method->text(0, 0).c_str());
  }
  if (hashed == nullptr) return fail(first_line(PQerrorMessage(conn_)));
  std::string out = hashed;
  PQfreemem(hashed);
  return out;
}

bool PgConnection::wait_for(short events, Clock::time_point until) const {
  return wait_on_socket(PQsocket(conn_), events, until, limits_.abandon);
}

void PgConnection::give_up() {
  if (PGcancel* cancel = PQgetCancel(conn_)) {
    if (cancels_in_flight.fetch_add(1) < kMaxCancelsInFlight) {
      std::thread([cancel] {
        char error[256];
        (void)PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
        --cancels_in_flight;
      }).detach();
    } else {
      --cancels_in_flight;
      PQfreeCancel(cancel);  // the server's own statement_timeout ends it
    }
  }
  PQfinish(conn_);
  conn_ = nullptr;
}

Result<PgResult> PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
  error_code_.clear();
  if (conn_ == nullptr) return fail(kConnectionLostMessage);
  auto until = Clock::now() + limits_.statement + kClientGrace;
  if (deadline_) until = std::min(until, *deadline_);
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                        0) == 0) {
    return fail(first_line(PQerrorMessage(conn_)));
  }
  const auto too_slow = [&]() -> Result<PgResult> {
    give_up();
    return fail(kServerTooSlowMessage);
  };
  // A large statement may not fit the socket at once: what the server
  // sends meanwhile is read so that neither side stalls.
  for (int flushed = PQflush(conn_); flushed != 0; flushed = PQflush(conn_)) {
    if (flushed < 0) return fail(first_line(PQerrorMessage(conn_)));
    if (!wait_for(POLLIN | POLLOUT, until)) return too_slow();
    if (PQconsumeInput(conn_) == 0) return fail(first_line(PQerrorMessage(conn_)));
  }
  PGresult* last = nullptr;
  for (;;) {
    while (PQisBusy(conn_) != 0) {
      if (!wait_for(POLLIN, until)) {
        PQclear(last);
        return too_slow();
      }
      if (PQconsumeInput(conn_) == 0) {
        PQclear(last);
        return fail(first_line(PQerrorMessage(conn_)));
      }
    }
    PGresult* next = PQgetResult(conn_);
    if (next == nullptr) break;
    PQclear(last);
    last = next;
  }
  PgResult result(last);
  const ExecStatusType status = last ? PQresultStatus(last) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    if (const char* code = last ? PQresultErrorField(last, PG_DIAG_SQLSTATE) : nullptr) error_code_ = code;
    return fail(first_line(last ? PQresultErrorMessage(last) : PQerrorMessage(conn_)));
  }
  return result;
}

}  // namespace velkor
