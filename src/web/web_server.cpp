/*
 * Answers a browser's HTTP requests for packing history, clips and evidence ZIPs. create() opens
 * the history readers and the download store, sets up a TLS or plain server, registers the routes
 * and binds the port; run() then serves until stop(). Handlers run on pool threads and share one
 * Impl: the session store, the login throttle, the clip gate, the readers and the pending
 * downloads. A handler refuses bad requests first, leases a reader only when it needs the history,
 * and answers with JSON or hands an open file to send_file. An export takes two requests: a POST
 * builds the ZIP and returns a one-off token, and a GET from the same session spends it.
 */
#include "web/web_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "archive/archive_settings.h"
#include "base/utf8_path.h"
#include "commands/dispatcher.h"
#include "recordings/export_evidence_zip.h"
#include "web/answers/clip_gate.h"
#include "web/answers/export_downloads.h"
#include "web/answers/file_sending.h"
#include "web/answers/read_only_commands.h"
#include "web/page_assets.h"
#include "web/sign_in/login_throttle.h"
#include "web/sign_in/password_store.h"
#include "web/sign_in/session_store.h"
#include "web/state_pool.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::json;

// Connections a browser keeps open (a playing video holds some) each take
// a thread while they last.
constexpr std::size_t kServerThreads = 64;
// Number of history states opened at start-up. A command or an export holds one until its work is
// done, a clip request only for the row lookup.
constexpr std::size_t kHistoryReaders = 4;
constexpr int kPendingConnections = 128;
// 65536 bytes. The library refuses a larger body with 413 before a handler sees it.
constexpr std::size_t kLargestRequestBody = std::size_t{64} * 1024;

constexpr const char* kSignInNeededMessage = "กรุณาเข้าสู่ระบบ";
constexpr const char* kWrongPasswordMessage = "รหัสผ่านไม่ถูกต้อง";
// A prefix: the handlers append the detail, such as the name of the parameter refused.
constexpr const char* kRefusedRequestMessage = "คำขอไม่ถูกต้อง: ";

void answer_json(httplib::Response& res, int status, const std::string& json_text) {
  res.status = status;
  res.set_content(json_text, "application/json; charset=utf-8");
}

// The text may quote the request, and a plain dump() throws on bytes that are not UTF-8. With
// `replace`, a clip parameter named by the single byte FF comes back as U+FFFD in the error
// instead of an exception.
void answer_error(httplib::Response& res, int status, const std::string& text) {
  answer_json(res, status, Json{{"error", text}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The host part of an Origin header value ("https://host:port").
std::string origin_host(const std::string& origin) {
  const auto scheme_end = origin.find("://");
  return scheme_end == std::string::npos ? origin : origin.substr(scheme_end + 3);
}

}  // namespace

// The route handlers capture this object's address, so it is made once on the heap and only the
// pointer to it moves. Its members are used from several server threads at once.
struct WebServer::Impl {
  WebServerSettings settings;
  std::unique_ptr<httplib::Server> server;
  std::unique_ptr<StatePool> readers;
  std::unique_ptr<ExportDownloads> downloads;
  SessionStore sessions;
  LoginThrottle throttle;
  ClipGate clips;
  // 0 until create() has bound the socket.
  int bound_port = 0;

  // The settings are copied, so the caller's struct need not outlive the server.
  explicit Impl(const WebServerSettings& s) : settings(s), sessions(s.session_lifetime) {}

  // The request's session token when it is a live one.
  std::optional<std::string> session_of(const httplib::Request& req) {
    // No cookie and a session no longer valid give the same empty result, so callers answer 401 to
    // both.
    auto token = session_token_of(req.get_header_value("Cookie"));
    if (!token || !sessions.valid(*token)) return std::nullopt;
    return token;
  }

  // A state-changing request must come from this page: JSON (which a
  // cross-site form cannot send without the browser asking first) and, when
  // the browser names its origin, from this host.
  static bool same_site_post(const httplib::Request& req) {
    const std::string type = req.get_header_value("Content-Type");
    // A prefix test, so "application/json; charset=utf-8" passes and "text/plain" does not.
    if (type.rfind("application/json", 0) != 0) return false;
    if (!req.has_header("Origin")) return true;
    return origin_host(req.get_header_value("Origin")) == req.get_header_value("Host");
  }

  // Needs `server` to be set already. A pattern must match the whole path, and what its
  // parentheses capture reaches the handler as req.matches[1].
  void routes() {
    auto& s = *server;
    s.Get("/", [](const httplib::Request& req, httplib::Response& res) { serve_asset("/web.html", req, res); });
    // The pattern has no slash after the folder, so a request can name one entry there and no
    // deeper path.
    s.Get(R"(/assets/[A-Za-z0-9._-]+)",
          [](const httplib::Request& req, httplib::Response& res) { serve_asset(req.path, req, res); });

    s.Get("/api/session", [this](const httplib::Request& req, httplib::Response& res) {
      if (!session_of(req)) return answer_error(res, 401, kSignInNeededMessage);
      answer_json(res, 200, Json{{"signed_in", true}}.dump());
    });
    s.Post("/api/login", [this](const httplib::Request& req, httplib::Response& res) { login(req, res); });
    s.Post("/api/logout", [this](const httplib::Request& req, httplib::Response& res) {
      // Ending a session changes state like any other POST: a cross-site
      // form may not end the owner's.
      if (!same_site_post(req)) return answer_error(res, 403, kRefusedRequestMessage + std::string("not this page"));
      // Uses the bare cookie token rather than session_of, so signing out with a session that has
      // already ended still clears the cookie and answers 200.
      if (auto token = session_token_of(req.get_header_value("Cookie"))) sessions.close(*token);
      res.set_header("Set-Cookie", expired_session_cookie());
      answer_json(res, 200, "null");
    });
    // Only lower-case letters and underscores match; a command name with a digit or a capital
    // finds no route and gets 404.
    s.Post(R"(/api/command/([a-z_]+))",
           [this](const httplib::Request& req, httplib::Response& res) { command(req, res); });
    s.Get("/api/clip", [this](const httplib::Request& req, httplib::Response& res) { clip(req, res); });
    s.Post("/api/export", [this](const httplib::Request& req, httplib::Response& res) { start_export(req, res); });
    s.Get(R"(/api/export/([^/]+))",
          [this](const httplib::Request& req, httplib::Response& res) { fetch_export(req, res); });
  }

  // The page keeps one name, so the browser has to ask for it again each time and so learns the
  // current asset names. The assets may be cached for a year (365 * 86400 = 31536000 seconds).
  static void serve_asset(const std::string& path, const httplib::Request&, httplib::Response& res) {
    const PageAsset* asset = find_page_asset(path);
    if (asset == nullptr) return answer_error(res, 404, "not found");
    // The script and style names carry their content's hash.
    res.set_header("Cache-Control", path == "/web.html" ? "no-cache" : "public, max-age=31536000, immutable");
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, std::string(asset->mime));
  }

  void login(const httplib::Request& req, httplib::Response& res) {
    if (!same_site_post(req)) return answer_error(res, 403, kRefusedRequestMessage + std::string("not this page"));
    const std::string& who = req.remote_addr;
    // Checked before the password is looked at: while an address has to wait, even the right
    // password is refused, and no hash is computed for it.
    if (const long wait = throttle.wait_seconds(who); wait > 0) {
      res.set_header("Retry-After", std::to_string(wait));
      return answer_json(
          res, 429,
          Json{{"error", "ใส่รหัสผ่านผิดหลายครั้ง ลองใหม่ได้ในอีก " + std::to_string(wait) + " วินาที"}, {"retry_after", wait}}
              .dump());
    }
    // With `false` as the last argument a malformed body gives a discarded value instead of an
    // exception, and is_object() below turns it away.
    const Json body = Json::parse(req.body, nullptr, false);
    // The order matters: indexing a const object by a missing key is undefined, so contains()
    // comes before body["password"]. A body refused here does not count as a failed password.
    if (!body.is_object() || !body.contains("password") || !body["password"].is_string()) {
      return answer_error(res, 400, kRefusedRequestMessage + std::string("`password` is missing"));
    }
    if (!web_password_matches(settings.password_hash, body["password"].get<std::string>())) {
      throttle.failed(who);
      return answer_error(res, 401, kWrongPasswordMessage);
    }
    throttle.succeeded(who);
    const std::string token = sessions.open();
    // An empty token means no session was opened, so no cookie may be sent for it.
    if (token.empty()) return answer_error(res, 500, "no session could be made");
    // The cookie gets the store's own lifetime, so browser and server are given the same limit.
    res.set_header("Set-Cookie", session_cookie(token, sessions.lifetime()));
    answer_json(res, 200, Json{{"signed_in", true}}.dump());
  }

  void command(const httplib::Request& req, httplib::Response& res) {
    if (!session_of(req)) return answer_error(res, 401, kSignInNeededMessage);
    if (!same_site_post(req)) return answer_error(res, 403, kRefusedRequestMessage + std::string("not this page"));
    const std::string name = req.matches[1];
    // The allow-list is asked before the arguments are parsed or a reader is leased, so a name
    // outside it never reaches dispatch_command.
    if (!web_command_allowed(name)) return answer_error(res, 403, kCommandNotAllowedMessage);
    // An empty body stands for a command without arguments. A malformed one becomes a discarded
    // value and is left for checked_web_args to judge.
    const Json args = Json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
    auto checked = checked_web_args(name, args);
    if (!checked) return answer_error(res, 400, kRefusedRequestMessage + checked.error());
    // Leased after the last check, so a refused request takes no reader from the others. It is
    // held until the reply is set.
    const auto reader = readers->lease();
    const CommandReply reply = dispatch_command(reader.get(), name, *checked);
    if (!reply.ok()) return answer_error(res, 422, reply.text);
    // A successful reply's text is sent as JSON unchanged, while a failed one is plain text that
    // answer_error wraps.
    answer_json(res, 200, reply.text);
  }

  void clip(const httplib::Request& req, httplib::Response& res) {
    if (!session_of(req)) return answer_error(res, 401, kSignInNeededMessage);
    for (const auto& [key, value] : req.params) {
      if (key != "station" && key != "id" && key != "download") {
        return answer_error(res, 400, kRefusedRequestMessage + key);
      }
      // Given once, and only as "1".
      if (key == "download" && (value != "1" || req.get_param_value_count("download") != 1)) {
        return answer_error(res, 400, kRefusedRequestMessage + std::string("download"));
      }
    }
    const std::string station = req.get_param_value("station");
    auto id = parse_row_id(req.get_param_value("id"));
    if (!valid_station_id(station) || !id) {
      return answer_error(res, 400, kRefusedRequestMessage + std::string("station and id"));
    }
    // The lambda ends the lease with the lookup, so checking and sending a large clip does not
    // keep a history reader busy.
    std::variant<ClipLookup, ClipRefusal> row = [&] {
      const auto reader = readers->lease();
      return ClipGate::look_up(*reader, station, *id);
    }();
    if (auto* refused = std::get_if<ClipRefusal>(&row)) {
      return answer_error(res, refused->http_status, refused->message);
    }
    std::variant<ServableClip, ClipRefusal> verdict = clips.open(std::get<ClipLookup>(row));
    if (auto* refused = std::get_if<ClipRefusal>(&verdict)) {
      return answer_error(res, refused->http_status, refused->message);
    }
    const ServableClip& ok = std::get<ServableClip>(verdict);
    // From here each early return has to close the descriptor.
    const int fd = ::open(ok.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return answer_error(res, 404, kRefusedRequestMessage + std::string("the clip is gone"));
    // What is sent is the file that was checked: same size and time.
    const auto stamp = file_stamp(ok.path);
    if (!stamp || !(*stamp == FileStamp{ok.size, ok.mtime_ns})) {
      ::close(fd);
      // 503 rather than 404, because the clip is there and a later try may succeed.
      return answer_error(res, 503, "ไฟล์คลิปกำลังเปลี่ยน ลองใหม่อีกครั้ง");
    }
    res.set_header("Cache-Control", "private, no-store");
    res.set_header("X-Velkor-Clip-Source", ok.source);
    const bool download = req.get_param_value("download") == "1";
    res.set_header("Content-Disposition",
                   disposition(download ? "attachment" : "inline", path_to_utf8(ok.path.filename())));
    // The descriptor is handed over here; nothing in this function closes it afterwards.
    send_file(res, fd, ok.size, video_mime(ok.path));
  }

  void start_export(const httplib::Request& req, httplib::Response& res) {
    // The token itself is kept, not just the fact of being signed in, because the finished ZIP is
    // offered to this session.
    auto session = session_of(req);
    if (!session) return answer_error(res, 401, kSignInNeededMessage);
    if (!same_site_post(req)) return answer_error(res, 403, kRefusedRequestMessage + std::string("not this page"));
    // Unlike command(), an empty body is not read as {}: it parses to a discarded value.
    auto filter = checked_filter(Json::parse(req.body, nullptr, false));
    if (!filter) return answer_error(res, 400, kRefusedRequestMessage + filter.error());
    auto folder = downloads->new_folder();
    if (!folder) return answer_error(res, 500, folder.error());
    // The reader stays leased while the whole ZIP is written and is given back before the answer
    // is made.
    auto report = [&] {
      const auto reader = readers->lease();
      return export_evidence_zip_into(*reader, *filter, archive_root((*reader).data_dir()), *folder);
    }();
    if (!report) {
      ExportDownloads::remove_after_sending(*folder / "none");
      return answer_error(res, 422, report.error());
    }
    const fs::path file = utf8_to_path(report->path);
    // fetch_export must present both this token and the same session to get the file.
    const std::string token = downloads->offer(file, *session);
    // ordered_json keeps the keys in the order written here; the plain Json type would sort them.
    answer_json(res, 200,
                nlohmann::ordered_json{{"file_name", path_to_utf8(file.filename())},
                                       {"download", "/api/export/" + token},
                                       {"clips", report->clips},
                                       {"changed_clips", report->changed_clips},
                                       {"clips_hashed_at_export", report->hashed_at_export},
                                       {"clips_from_archive", report->from_archive},
                                       {"unreachable_clips", report->unreachable_clips}}
                    .dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  void fetch_export(const httplib::Request& req, httplib::Response& res) {
    auto session = session_of(req);
    if (!session) return answer_error(res, 401, kSignInNeededMessage);
    const std::string token = req.matches[1];
    if (!valid_download_token(token)) return answer_error(res, 400, kRefusedRequestMessage + std::string("token"));
    // Taking is keyed by session as well as token, so another signed-in browser cannot fetch this
    // export with the token alone.
    auto file = downloads->take(token, *session);
    if (!file) return answer_error(res, 404, "ไม่พบไฟล์ Export นี้ (ดาวน์โหลดไปแล้ว หรือหมดเวลา)");
    // The file is opened and measured before its removal below; afterwards the path leads nowhere,
    // and the size sent comes from this stamp.
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    const auto stamp = file_stamp(*file);
    // Unlinked at once: the open descriptor keeps the bytes until sent.
    ExportDownloads::remove_after_sending(*file);
    // Either step may fail alone, so the descriptor is closed only if it was opened. The file has
    // been removed by then, and a new export is needed.
    if (fd < 0 || !stamp) {
      if (fd >= 0) ::close(fd);
      return answer_error(res, 404, "ไม่พบไฟล์ Export นี้");
    }
    res.set_header("Cache-Control", "private, no-store");
    res.set_header("Content-Disposition", disposition("attachment", path_to_utf8(file->filename())));
    send_file(res, fd, stamp->size, "application/zip");
  }
};

WebServer::WebServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete: the unique_ptr in the header cannot delete a type that is
// only declared.
WebServer::~WebServer() = default;

// The order is fixed: readers and downloads exist before a route can use them, and the server
// object before its options, routes and binding. A failure at any step returns its reason, and
// what was built so far is released with `impl`.
Result<std::unique_ptr<WebServer>> WebServer::create(const WebServerSettings& settings) {
  auto impl = std::make_unique<Impl>(settings);
  auto readers = StatePool::open(settings.data_dir, kHistoryReaders);
  if (!readers) return readers.failure();
  impl->readers = std::move(*readers);
  auto downloads = ExportDownloads::create();
  if (!downloads) return downloads.failure();
  impl->downloads = std::move(*downloads);

  if (settings.tls) {
    auto tls = std::make_unique<httplib::SSLServer>(settings.tls->cert_file.c_str(), settings.tls->key_file.c_str());
    // The constructor reports no error itself; a certificate or key that cannot be loaded, or that
    // do not belong together, shows up here.
    if (!tls->is_valid()) {
      return fail("the certificate " + settings.tls->cert_file.string() + " and key " +
                  settings.tls->key_file.string() + " cannot be used together");
    }
    SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
    impl->server = std::move(tls);
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  auto& s = *impl->server;
  // The server takes ownership of the raw pointer and deletes the pool when it stops listening.
  s.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  s.set_payload_max_length(kLargestRequestBody);
  s.set_keep_alive_max_count(100);
  // A reply goes out as several TLS records; without this, Nagle's rule
  // holds the last one back until the browser's delayed ACK (40 ms).
  s.set_tcp_nodelay(true);
  s.set_default_headers({
      {"Content-Security-Policy", kWebPagePolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  });
  // Runs just before the headers are written. It fills in only a missing Cache-Control, so the
  // "private, no-store" of clips and exports stays.
  s.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/api/", 0) == 0 && !res.has_header("Cache-Control"))
      res.set_header("Cache-Control", "no-store");
  });
  // Every answer of 400 or more passes here before the library cuts it to
  // the range the request asks for (the player asks for bytes=0-0), which
  // would leave "{" of the error's text: a refusal is answered whole. The
  // request is the library's own object, handed over read-only.
  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    // A path without a route arrives here with a status but no body, and gets the same JSON shape
    // as the handlers' own errors.
    if (res.body.empty()) answer_error(res, res.status, "not found");
  });
  impl->routes();
  // The library listens with room for five connections not yet accepted:
  // twenty browsers connecting at once overflowed it, and a browser sends a
  // dropped connection again only a second later. Listening once more on
  // the bound socket gives the queue room.
  auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
  // Setting a callback replaces the library's own, hence the explicit call to the default options.
  // The library keeps the callback after create() returns, so the descriptor lives in a shared_ptr
  // and not in a local variable. If several addresses are tried, the last socket made is the one
  // that was bound.
  s.set_socket_options([listening](socket_t sock) {
    httplib::default_socket_options(sock);
    *listening = sock;
  });
  // Both ways of binding end in one value: asking for 8443 gives 8443 or -1, asking for 0 gives
  // the free port found or -1.
  const int port = settings.port == 0 ? s.bind_to_any_port(settings.address)
                                      : (s.bind_to_port(settings.address, settings.port) ? settings.port : -1);
  if (port <= 0) {
    return fail("cannot listen on " + settings.address + " port " + std::to_string(settings.port));
  }
  if (*listening != INVALID_SOCKET && ::listen(*listening, kPendingConnections) != 0) {
    return fail("cannot listen on " + settings.address + " port " + std::to_string(port));
  }
  impl->bound_port = port;
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<WebServer>(new WebServer(std::move(impl)));
}

// Valid before run(), since create() has already bound the socket.
int WebServer::port() const { return impl_->bound_port; }
// Blocks the calling thread, so stop() has to come from another one.
bool WebServer::run() { return impl_->server->listen_after_bind(); }
void WebServer::stop() { impl_->server->stop(); }

}  // namespace velkor
