/*
 * Builds the surroundings the updater tests run in: a scratch folder, a certificate authority, a
 * local HTTPS server and signing keys. TestWorld is made once, on first use, in a fixed order:
 * folders, certificates, keys, then the server, which needs the certificate files and reports the
 * port that url() puts into addresses. Keys, certificates and signatures come from the real
 * openssl and minisign programs, run through run_tool, which turns a failure into a test failure.
 * run_until connects the tests to Qt's callbacks by running the event loop until a condition
 * holds.
 */
#include "update_test_support.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

namespace velkor::update::test {
namespace {

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

// A file that cannot be opened reads as empty text. The wait for the server's port relies on this,
// as it may look before anything has been written.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces the whole content. Binary mode keeps the bytes as given, which matters for files that
// are signed or compared.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool run_tool(const QString& program, const QStringList& arguments) {
  QProcess process;
  // Joins stderr to stdout, so the failure text below shows whatever the tool printed, on either
  // stream.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // -1 waits without a time limit. This branch means that the tool did not start or could not be
  // waited for; a tool that ran and failed is handled below.
  if (!process.waitForStarted() || !process.waitForFinished(-1)) {
    ADD_FAILURE() << program.toStdString() << " could not run: " << process.errorString().toStdString();
    return false;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " failed:\n"
                  << process.readAll().toStdString();
    return false;
  }
  return true;
}

// Gives up after two minutes with a test failure but returns normally, so callers must cope with a
// condition that was never met.
void run_until(const std::function<bool()>& done) {
  QDeadlineTimer guard(120'000);
  while (!done()) {
    if (guard.hasExpired()) {
      ADD_FAILURE() << "no answer from the updater";
      return;
    }
    // Callbacks of the network and of processes arrive through this thread's event loop; merely
    // sleeping here would keep them from ever running.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
}

// The static object is built at the first call and shared by all tests of the process; its
// destructor runs at program exit.
TestWorld& TestWorld::get() {
  static TestWorld world;
  return world;
}

TestWorld::TestWorld() {
  // The process id keeps test programs that run at the same time apart. A folder left by an
  // earlier process with the same id is removed next.
  scratch_ = fs::temp_directory_path() / ("velkor-update-tests-" + std::to_string(QCoreApplication::applicationPid()));
  fs::remove_all(scratch_);
  served_ = scratch_ / "served";
  fs::create_directories(served_);
  const fs::path pki = scratch_ / "pki";
  fs::create_directories(pki);

  // A certificate authority made for this run, and a server certificate for
  // 127.0.0.1 that it signs.
  const QString openssl = QStringLiteral(VELKOR_OPENSSL);
  run_tool(openssl,
           {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            q(pki / "ca.key"), "-out", q(pki / "ca.pem"), "-days", "2", "-subj", "/CN=Velkor updater test authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run_tool(openssl, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     q(pki / "server.key"), "-out", q(pki / "server.csr"), "-subj", "/CN=127.0.0.1"});
  write_file(pki / "server.ext",
             "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  run_tool(openssl,
           {"x509", "-req", "-in", q(pki / "server.csr"), "-CA", q(pki / "ca.pem"), "-CAkey", q(pki / "ca.key"),
            "-CAcreateserial", "-out", q(pki / "server.pem"), "-days", "2", "-extfile", q(pki / "server.ext")});
  authority_ = QSslCertificate::fromPath(q(pki / "ca.pem"));

  // The two pairs are independent: a signature made with one does not verify with the other's
  // public key.
  release_key_ = make_key_pair("release");
  other_key_ = make_key_pair("other");

  QProcess server;
  server.setProgram(QStringLiteral(VELKOR_PYTHON));
  server.setArguments({QStringLiteral(VELKOR_HTTPS_TEST_SERVER), "--root", q(served_), "--cert", q(pki / "server.pem"),
                       "--key", q(pki / "server.key"), "--owner-pid",
                       QString::number(QCoreApplication::applicationPid())});
  // The port is the server's first line; it logs each request to its stderr.
  server.setStandardOutputFile(q(scratch_ / "server.port"));
  server.setStandardErrorFile(q(scratch_ / "server.log"));
  // Started detached, the server outlives this local QProcess object; its process id is kept so
  // that the destructor can stop it.
  if (!server.startDetached(&server_pid_)) {
    ADD_FAILURE() << "the HTTPS test server did not start";
    return;
  }
  run_until([this] {
    const std::string text = read_file(scratch_ / "server.port");
    // Waits for the newline, since a port read halfway, such as 43 of 43817, would still parse as
    // a number.
    if (text.find('\n') == std::string::npos) return false;
    port_ = std::stoi(text);
    return true;
  });
}

TestWorld::~TestWorld() {
  // The check matters because kill with process id 0 would signal the whole process group of the
  // tests.
  if (server_pid_ > 0) ::kill(static_cast<pid_t>(server_pid_), SIGTERM);
  std::error_code ignored;
  // With an error code passed in, a failed removal does not throw, which in a destructor would end
  // the program.
  fs::remove_all(scratch_, ignored);
}

MinisignKeyPair TestWorld::make_key_pair(const std::string& name) const {
  MinisignKeyPair pair{scratch_ / "keys" / (name + ".pub"), scratch_ / "keys" / (name + ".key"), {}};
  fs::create_directories(pair.public_key_file.parent_path());
  // -W makes a key without a password, so minisign does not stop to ask for one; -f overwrites
  // existing files.
  run_tool(QStringLiteral(VELKOR_MINISIGN),
           {"-G", "-W", "-f", "-p", q(pair.public_key_file), "-s", q(pair.secret_key_file)});
  // The whole public key file is encoded, including its comment line, and not just the key inside
  // it.
  pair.public_key_base64 = QByteArray::fromStdString(read_file(pair.public_key_file)).toBase64().toStdString();
  return pair;
}

std::string TestWorld::sign(const fs::path& file, const MinisignKeyPair& key, SignatureKind kind,
                            const std::string& trusted_comment) const {
  // The signature is written to the scratch folder, outside the served one. Files with the same
  // name share this path, which works because the text is read back before the function returns.
  const fs::path signature = scratch_ / (file.filename().string() + ".minisig");
  QStringList arguments{"-S",         "-s",    q(key.secret_key_file),
                        "-m",         q(file), "-x",
                        q(signature), "-t",    QString::fromStdString(trusted_comment)};
  // -l asks minisign for its older signature format, which signs the file itself instead of a hash
  // of it.
  if (kind == SignatureKind::Legacy) arguments << "-l";
  run_tool(QStringLiteral(VELKOR_MINISIGN), arguments);
  return QByteArray::fromStdString(read_file(signature)).toBase64().toStdString();
}

QUrl TestWorld::url(const std::string& path) const {
  // The path is appended after arg() has filled in the port, so a percent sign in it is not taken
  // for a placeholder. It is given without a leading slash.
  return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port_) + QString::fromStdString(path));
}

std::string TestWorld::request_log() const { return read_file(scratch_ / "server.log"); }

// Carries the authority made for this run, which no system store knows; without it the server's
// certificate would be refused.
TlsTrust TestWorld::trust() const { return TlsTrust{authority_}; }

}  // namespace velkor::update::test
