// The link to the shared history server over TLS: a PostgreSQL with ssl on
// and a certificate from a test authority made here with openssl. With
// sslmode=verify-full and the authority's root certificate the station
// connects, pushes and is told the link is encrypted and checked; another
// authority's root, or a name the certificate was not made for, is refused
// with a Thai reason; without TLS the test says the link is not encrypted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "../support/temp_postgres.h"
#include "recordings_support.h"
#include "shared_history/pg_connection.h"
#include "shared_history/tls_failure.h"
#include "test_station.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void run(const std::string& command) {
  int rc = 0;
  const std::string out = capture(command + " 2>&1", &rc);
  ASSERT_EQ(rc, 0) << command << "\n" << out;
}

// A certificate authority (its key and self-signed root) in `dir`.
void make_authority(const fs::path& dir, const std::string& name) {
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj " + shell_quote("/CN=" + name) + " -keyout " +
      shell_quote((dir / (name + ".key")).string()) + " -out " + shell_quote((dir / (name + ".crt")).string()));
}

class ServerTlsTest : public TempPostgresSuite {
 protected:
  static void SetUpTestSuite() {
    TempPostgresSuite::SetUpTestSuite();
    certs_ = new fs::path(make_temp_dir("tls"));
    const fs::path& d = *certs_;
    make_authority(d, "shop-ca");
    make_authority(d, "other-ca");
    // The server's certificate, for the name localhost, signed by the shop's authority.
    write_file(d / "san.ext", "subjectAltName=DNS:localhost\n");
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + shell_quote((d / "server.key").string()) +
        " -out " + shell_quote((d / "server.csr").string()));
    run("openssl x509 -req -days 2 -in " + shell_quote((d / "server.csr").string()) + " -CA " +
        shell_quote((d / "shop-ca.crt").string()) + " -CAkey " + shell_quote((d / "shop-ca.key").string()) +
        " -CAcreateserial -extfile " + shell_quote((d / "san.ext").string()) + " -out " +
        shell_quote((d / "server.crt").string()));
    // The server reads its key as its own user, and only a key no one else can read.
    fs::permissions(d / "server.key", fs::perms::owner_read | fs::perms::owner_write);
    if (::geteuid() == 0) run("chown postgres " + shell_quote((d / "server.key").string()));
    auto admin = PgConnection::open(server_->uri(), 5);
    ASSERT_TRUE(admin) << admin.error();
    for (const std::string& sql : {"ALTER SYSTEM SET ssl_cert_file = '" + (d / "server.crt").string() + "'",
                                   "ALTER SYSTEM SET ssl_key_file = '" + (d / "server.key").string() + "'",
                                   std::string("ALTER SYSTEM SET ssl = on"), std::string("SELECT pg_reload_conf()")}) {
      ASSERT_TRUE((*admin)->exec(sql)) << sql;
    }
  }
  static void TearDownTestSuite() {
    TempPostgresSuite::TearDownTestSuite();
    fs::remove_all(*certs_);
    delete certs_;
  }

  // The server's address by the name its certificate carries (reached at
  // the loopback address), with TLS settings.
  static std::string address(const std::string& tls, const std::string& host = "localhost") {
    return "postgresql://" + std::string(TempPostgres::kUser) + ":" + TempPostgres::kPassword + "@" + host + ":" +
           std::to_string(server_->port()) + "/postgres?hostaddr=127.0.0.1&" + tls;
  }
  static std::string root(const std::string& authority) { return (*certs_ / (authority + ".crt")).string(); }

  static fs::path* certs_;
};
fs::path* ServerTlsTest::certs_ = nullptr;

TEST_F(ServerTlsTest, VerifiedLinkIsReportedEncryptedAndAnUntrustedOneIsRefusedInThai) {
  TestStation a("A", "");
  const auto test = [&](const std::string& uri) {
    return a.call("test_history_server", {{"settings", {{"stationName", "A"}, {"historyServer", uri}}}});
  };
  // SSL takes a moment to be on after the reload.
  for (int i = 0; i < 50 && !test(address("sslmode=require")).ok(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  const std::string verified = address("sslmode=verify-full&sslrootcert=" + root("shop-ca"));
  const auto good = test(verified);
  ASSERT_TRUE(good.ok()) << good.text;
  const json answer = json::parse(good.text);
  EXPECT_EQ(answer["encrypted"], true);
  EXPECT_EQ(answer["verified"], true);
  EXPECT_TRUE(answer["tls_protocol"].get<std::string>().starts_with("TLSv1.")) << answer;

  struct Refused {
    std::string uri;
    const char* thai;
  };
  const Refused refused[] = {
      {address("sslmode=verify-full&sslrootcert=" + root("other-ca")), kTlsNotVerifiedMessage},
      {address("sslmode=verify-ca&sslrootcert=" + root("other-ca")), kTlsNotVerifiedMessage},
      {address("sslmode=verify-full&sslrootcert=" + root("shop-ca"), "velkor-db.test"), kTlsWrongHostMessage},
      {address("sslmode=verify-full&sslrootcert=" + (*certs_ / "missing.crt").string()), kTlsNoRootMessage},
  };
  for (const Refused& r : refused) {
    const auto reply = test(r.uri);
    EXPECT_FALSE(reply.ok()) << r.uri;
    EXPECT_TRUE(reply.text.starts_with(r.thai)) << r.uri << "\n" << reply.text;
  }

  const json plain = json::parse(test(address("sslmode=disable")).text);
  EXPECT_EQ(plain["encrypted"], false);
  const json unchecked = json::parse(test(address("sslmode=require")).text);
  EXPECT_EQ(unchecked["encrypted"], true);
  EXPECT_EQ(unchecked["verified"], false);

  // The station files over the verified link; over an untrusted one its
  // status gives the Thai reason and the row waits.
  a.set_server(verified, "A");
  a.save("SO-TLS");
  ASSERT_TRUE(a.push());
  EXPECT_EQ(a.search("SO-TLS").size(), 1u);
  a.set_server(refused[0].uri, "A");
  a.save("SO-WAIT");
  EXPECT_FALSE(a.push());
  const json status = a.ok("shared_history_status");
  EXPECT_TRUE(status["error"].get<std::string>().starts_with(kTlsNotVerifiedMessage)) << status;
  EXPECT_EQ(status["queued"], 1);
}

}  // namespace
}  // namespace velkor::testing
