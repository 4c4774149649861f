#pragma once
// One connection to the shared history server (libpq), with statements run
// by their text and parameters passed apart from it. Errors are the server's
// or libpq's own words.
//
// Nothing waits for the server longer than its limits: connecting and every
// statement run through libpq's asynchronous calls and a poll() of their
// own deadline, and the server is told the same limits (statement_timeout,
// lock_timeout), so a server that holds a connection open and answers
// nothing, or another login that holds a lock, costs a bounded wait. A
// statement cut short by this client is cancelled on the server and leaves
// the connection broken.
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace velkor {

// A parameter: text, or SQL NULL.
using PgParam = std::optional<std::string>;

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r, &PQclear) {}
  int rows() const { return PQntuples(r_.get()); }
  bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
  // Locale-independent reads of the server's number texts; 0 when unreadable
  // or not finite.
  std::int64_t integer(int row, int col) const;
  double real(int row, int col) const;

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> r_;
};

// How long one connection may wait for the server.
struct PgLimits {
  std::chrono::milliseconds connect;    // the address, TLS and the login
  std::chrono::milliseconds statement;  // each statement
  std::chrono::milliseconds lock;       // each wait for a lock on the server
  // When set: true ends every wait at once (its owner is stopping).
  const std::atomic<bool>* abandon = nullptr;
};

inline constexpr const char* kServerTooSlowMessage = "the history server did not answer in time";

class PgConnection {
 public:
  static Result<std::unique_ptr<PgConnection>> open(const std::string& conninfo, const PgLimits& limits);
  // Connects within the given seconds; statements get the generous limits
  // of an administrator's work (a schema upgrade may rewrite counts).
  static Result<std::unique_ptr<PgConnection>> open(const std::string& conninfo, int connect_timeout_seconds);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  Result<PgResult> exec(const std::string& sql, const std::vector<PgParam>& params = {});
  // The SQLSTATE of the last statement's failure (empty: none, or no
  // answer from the server).
  const std::string& error_code() const { return error_code_; }
  bool broken() const { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

  // Every statement from now on also ends by `deadline` (a whole exchange,
  // such as a search, that must answer in time); none: each statement's own
  // limit alone.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

  // How the link is protected: encrypted with TLS, and whether the server's
  // certificate was checked against a trusted root (sslmode verify-ca or
  // verify-full).
  struct Tls {
    bool encrypted = false;
    bool verified = false;
    std::string protocol;  // e.g. TLSv1.3; empty when not encrypted
  };
  Tls tls() const;

  // A password in the form the server stores (its password_encryption), so
  // that the clear text never travels in a statement.
  Result<std::string> encrypt_password(const std::string& role, const std::string& password);

 private:
  PgConnection(PGconn* conn, const PgLimits& limits) : conn_(conn), limits_(limits) {}
  // Waits until the socket is ready for `events` or `until` passes.
  bool wait_for(short events, std::chrono::steady_clock::time_point until) const;
  // Cancels the running statement on the server (from a thread of its own:
  // a server that answers nothing may never let the cancel request end)
  // and drops the connection.
  void give_up();

  PGconn* conn_;
  PgLimits limits_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::string error_code_;
};

}  // namespace velkor
