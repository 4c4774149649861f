#pragma once
// One connection to the shared history server (libpq), with statements run
// by their text and parameters passed apart from it. Errors are the server's
// or libpq's own words.
#include <libpq-fe.h>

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
  // Locale-independent reads of the server's number texts; 0 when unreadable.
  std::int64_t integer(int row, int col) const;
  double real(int row, int col) const;

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> r_;
};

class PgConnection {
 public:
  // Connects with a bounded wait so an absent server answers quickly.
  static Result<std::unique_ptr<PgConnection>> open(const std::string& conninfo, int connect_timeout_seconds);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  Result<PgResult> exec(const std::string& sql, const std::vector<PgParam>& params = {});
  bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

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
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  PGconn* conn_;
};

}  // namespace velkor
