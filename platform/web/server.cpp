/*
 * Serves drawings over HTTP and connects browser pages to child processes over WebSockets. An
 * accepted socket becomes an HttpConnection, which checks the token and answers requests until an
 * upgrade hands the socket to a WsConnection; that one starts a Session or joins one left without
 * a page. Page frames go to the child's stdin as lines, and its stdout lines come back as frames.
 * Objects live through the shared_ptr their pending handlers hold, and the handlers run on the
 * thread in Server::run(), so the shared maps need no lock.
 */
#include "web/server.h"

#include "web/assets.h"
#include "web/root_files.h"
#include "web/security.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

// Passed to posix_spawn(), so that a session process gets the server's environment. POSIX leaves
// this declaration to the program.
extern char** environ;

namespace brisk::web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The largest message taken from a page, 1048576 bytes; a longer one ends its connection.
constexpr size_t kMaxFrame = 1 << 20;
// Requests other than uploads carry no more than this.
constexpr std::uint64_t kMaxBody = 64 * 1024;
// Output of a session waiting for a slow page; past this the session's
// output is not read until the page catches up.
constexpr size_t kMaxQueued = 64u << 20;
// How long a process may take to end, both after a shutdown line and after it has closed its
// output.
constexpr auto kKillAfter = 5s;

void log(const std::string& line) {
    std::fprintf(stderr, "brisk serve: %s\n", line.c_str());
    std::fflush(stderr);
}

// File names and error texts may hold bytes that are not UTF-8. The default handler would throw on
// them; this one puts a replacement character in their place.
std::string dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string message(const char* type, const std::string& text) {
    return dump(json{{"type", type}, {"text", text}});
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads a waitpid() status: exit(3) gives "exit status 3", a SIGKILL gives "killed by signal 9".
std::string exit_text(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Served for "/" and "/index.html" when find_asset() has no page.
const char* kMissingFrontEnd =
    "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Brisk</title></head>\n"
    "<body><h1>Brisk</h1><p>This build of brisk has no browser front end: it was built "
    "without the bundled page. Rebuild after running scripts/bootstrap.</p></body></html>\n";

} // namespace

class WsConnection;
class Session;

// State shared by the connections and sessions, which hold plain references to it and so must not
// outlive it.
struct Server::Impl {
    ServerOptions options;
    RootFiles files;
    std::string token;
    // Outlives the io_context: connections that its handlers still hold
    // leave it as they go.
    std::map<WsConnection*, std::weak_ptr<WsConnection>> sockets;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_retry{io};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    asio::steady_timer stop_timer{io};
    // Holds a session from its successful start until session_ended(), also while no page is
    // attached. Its size is what the session limit counts.
    std::map<std::string, std::shared_ptr<Session>> sessions;
    bool stopping = false;
    // The first signal starts an orderly stop, a further one kills the sessions.
    int signals_seen = 0;

    // `files` reads options.root, so `options` must stay declared ahead of it.
    explicit Impl(ServerOptions o) : options(std::move(o)), files(options.root) {}

    void accept();
    void on_signal();
    void session_ended(const std::string& id);
};

// One session host process: its stdin takes the page's lines, its stdout
// lines go to the page attached now, its stderr goes to the log.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(Server::Impl& server, std::string id)
        : id(std::move(id)), server_(server), in_(server.io), out_(server.io), err_(server.io),
          grace_timer_(server.io), kill_timer_(server.io), reap_timer_(server.io) {}
    // The last resort for a process that was never waited for: it is killed and reaped here, so
    // that neither an orphan nor a zombie is left.
    ~Session() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    const std::string id;

    bool start(const std::filesystem::path& drawing, std::string& why);
    void attach(const std::shared_ptr<WsConnection>& ws);
    void detach(WsConnection* ws);
    bool attached() const { return !ws_.expired(); }
    // Also true once the process has ended. Such a session takes no new page and starts no grace
    // period.
    bool shutting_down() const { return shutting_down_ || ended_; }
    // `done` runs whether the line was written or dropped, because the page's next read waits for
    // it.
    void send_line(std::string line, std::function<void()> done = {});
    void shutdown();
    void kill_now();
    void resume_reading();

  private:
    Server::Impl& server_;
    pid_t pid_ = -1;
    // Once set, pid_ may belong to some other process, so it must not be signalled any more.
    bool reaped_ = false;
    asio::posix::stream_descriptor in_, out_, err_;
    // The buffers may hold bytes beyond the line just taken, so they live across reads. The last
    // stderr line is kept to explain an unexpected end.
    std::string out_buf_, err_buf_, last_error_line_;
    // The front entry is the one being written and must stay in place until its write completes.
    std::deque<std::pair<std::string, std::function<void()>>> in_queue_;
    bool writing_ = false, close_stdin_when_done_ = false;
    bool reading_paused_ = false, out_eof_ = false, ended_ = false, shutting_down_ = false;
    // Weak, because the connection holds its session strongly; two strong pointers would keep both
    // alive for good.
    std::weak_ptr<WsConnection> ws_;
    asio::steady_timer grace_timer_, kill_timer_, reap_timer_;

    void read_out();
    void read_err();
    void write_next();
    void close_stdin();
    void wait_exit(int tries);
    void finish(int status);
    std::string tag() const { return "session " + id; }
};

// One page's WebSocket.
class WsConnection : public std::enable_shared_from_this<WsConnection> {
  public:
    WsConnection(Server::Impl& server, tcp::socket&& socket, std::string peer)
        : server_(server), ws_(std::move(socket)), peer_(std::move(peer)) {}
    // The map is keyed by the raw pointer, so the entry has to go before the address can be used
    // again.
    ~WsConnection() { server_.sockets.erase(this); }

    void start(http::request<http::string_body> request);
    void send(std::string text);
    // Sends what is queued, then closes with `reason`.
    void close(websocket::close_code code, const std::string& reason);
    size_t queued() const { return queued_bytes_; }

  private:
    Server::Impl& server_;
    websocket::stream<beast::tcp_stream> ws_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::deque<std::string> out_;
    // The bytes in out_, including the message being written. Session::read_out() compares this
    // with kMaxQueued.
    size_t queued_bytes_ = 0;
    // writing_ allows one write at a time, as Beast requires. closing_ takes no new messages but
    // still sends the queued ones; closed_ stops both.
    bool writing_ = false, closing_ = false, closed_ = false;
    std::optional<websocket::close_reason> close_reason_;
    std::shared_ptr<Session> session_;
    // Taken from the query of the upgrade request: a session to join again, and a drawing to open.
    std::optional<std::string> want_session_, want_open_;

    void on_accept();
    void read();
    void on_read(beast::error_code ec);
    void write_next();
    void refuse(const std::string& text);
    void bad_frame(const std::string& reason);
    void gone();
};

// One HTTP connection, request after request, until it upgrades or closes.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(Server::Impl& server, tcp::socket&& socket)
        : server_(server), stream_(std::move(socket)) {
        beast::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        // Used in log lines only, and left empty if the client is already gone.
        if (!ec) peer_ = ep.address().to_string() + ":" + std::to_string(ep.port());
    }
    void start() { read_header(); }

  private:
    Server::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    // A Beast parser reads a single message, so each request gets a new one.
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string peer_;
    bool set_cookie_ = false;

    void read_header();
    void on_header(beast::error_code ec);
    void read_body(std::uint64_t limit, std::chrono::seconds timeout);
    void on_body(beast::error_code ec);
    void handle(const http::request<http::string_body>& req);
    template <class Body> void send(http::response<Body>&& res, bool close_after = false);
    void reply(http::status status, const std::string& text, bool close_after = false);
    void reply_json(http::status status, const json& body, bool close_after = false);
    void drain();
    void drain_more(std::shared_ptr<std::array<char, 65536>> scratch);
    void serve_download(const http::request<http::string_body>& req);
    void serve_upload(const http::request<http::string_body>& req);
    bool is_api() const;
};

// ---- Session ---------------------------------------------------------------

bool Session::start(const std::filesystem::path& drawing, std::string& why) {
    std::vector<std::string> args{server_.options.program, "session-host", "--root",
                                  server_.files.root().string()};
    args.insert(args.end(), server_.options.extra_args.begin(), server_.options.extra_args.end());
    if (!drawing.empty()) args.push_back(drawing.string());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // posix_spawn() needs the closing null. The pointers lead into `args`, which must not change
    // from here on.
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    // Close-on-exec keeps these ends out of other sessions' processes. A stray copy of a write end
    // there would hold back the end of file that tells a session is over.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0, 1 and 2 do not carry the close-on-exec flag, so they are what the
    // process keeps; everything from 3 up is closed.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    // Ignored signals and the signal mask are inherited across exec. The server ignores SIGPIPE,
    // so without this the session would start out ignoring it too.
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP})
        sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // A group of its own, so that Ctrl-C at the server's terminal reaches the
    // server only, and the server shuts each session down in order.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETPGROUP);
    int rc = ::posix_spawn(&pid_, server_.options.program.c_str(), &actions, &attr, argv.data(),
                           environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    // posix_spawn() returns its error rather than setting errno. After a failure pid_ has no
    // defined value, hence the reset to -1, which keeps the destructor from signalling a random
    // process.
    if (rc != 0) {
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        pid_ = -1;
        why = "cannot start " + server_.options.program + ": " + std::strerror(rc);
        return false;
    }
    // From here the descriptors belong to the stream objects, which close them.
    in_.assign(in[1]);
    out_.assign(out[0]);
    err_.assign(err[0]);
    log(tag() + " started (process " + std::to_string(pid_) + ")" +
        (drawing.empty() ? std::string() : " on " + drawing.string()));
    // Both pipes are read from the start: a process blocks once a pipe nobody empties is full.
    read_out();
    read_err();
    return true;
}

// The session must have no other page at this point; on_accept() checks that before joining one.
void Session::attach(const std::shared_ptr<WsConnection>& ws) {
    grace_timer_.cancel();
    ws_ = ws;
    // Sent before reading resumes, so the page has its session id ahead of any output. The id is
    // plain hex and needs no JSON escaping.
    ws->send(R"({"type":"session","id":")" + id + "\"}");
    resume_reading();
}

void Session::detach(WsConnection* ws) {
    auto current = ws_.lock();
    // A late farewell from an older page must not cut off the page attached now.
    if (current && current.get() != ws) return;
    ws_.reset();
    // If output was paused for the page that left, nobody would wake it again. Reading goes on and
    // drops the lines until another page attaches.
    resume_reading();
    if (shutting_down()) return;
    grace_timer_.expires_after(std::chrono::seconds(server_.options.grace_seconds));
    grace_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        // A timer that has already fired can no longer be cancelled, so a page that came back in
        // the meantime is looked for here too.
        if (ec || self->attached()) return;
        log(self->tag() + ": its page has been gone for " +
            std::to_string(self->server_.options.grace_seconds) + " s; shutting it down");
        self->shutdown();
    });
}

void Session::send_line(std::string line, std::function<void()> done) {
    if (close_stdin_when_done_ || !in_.is_open()) {
        // Posted rather than called, so that `done` never runs while the caller is still inside
        // send_line().
        if (done) asio::post(server_.io, std::move(done));
        return;
    }
    line += '\n';
    in_queue_.emplace_back(std::move(line), std::move(done));
    // With a write under way the line only waits; the completion handler calls write_next() for
    // it. Adding to a deque's end does not move the front that is being written.
    if (!writing_) write_next();
}

void Session::write_next() {
    if (in_queue_.empty()) {
        writing_ = false;
        // The end of input follows the last queued line, so the shutdown line gets through first.
        if (close_stdin_when_done_) close_stdin();
        return;
    }
    writing_ = true;
    asio::async_write(in_, asio::buffer(in_queue_.front().first),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                          // Taken out before the pop destroys the entry. writing_ is still true
                          // while `done` runs, so a line added from there just queues.
                          auto done = std::move(self->in_queue_.front().second);
                          self->in_queue_.pop_front();
                          if (done) done();
                          if (ec) {
                              // The process no longer reads: what is left is dropped.
                              for (auto& [line, cb] : self->in_queue_)
                                  if (cb) asio::post(self->server_.io, std::move(cb));
                              self->in_queue_.clear();
                              self->writing_ = false;
                              // Later calls of send_line() now find stdin closed and drop their
                              // line at once.
                              self->close_stdin();
                              return;
                          }
                          self->write_next();
                      });
}

void Session::close_stdin() {
    beast::error_code ec;
    if (in_.is_open()) in_.close(ec);
}

void Session::read_out() {
    if (out_eof_) return;
    // Pausing leaves the output in the pipe, and the process blocks when that is full, so memory
    // here stays bounded. attach(), detach() and the page's write_next() start it again.
    if (auto ws = ws_.lock(); ws && ws->queued() > kMaxQueued) {
        reading_paused_ = true;
        return;
    }
    reading_paused_ = false;
    asio::async_read_until(out_, asio::dynamic_buffer(out_buf_), '\n',
                           [self = shared_from_this()](beast::error_code ec, size_t n) {
                               if (ec) {
                                   // End of file usually means the process is ending, so waiting
                                   // for it begins. The flag keeps resume_reading() from reading a
                                   // finished pipe.
                                   self->out_eof_ = true;
                                   self->wait_exit(0);
                                   return;
                               }
                               // `n` counts up to and including the line break: "ok\r\n" has n =
                               // 4, leaves "ok\r" here, and then "ok". Whatever follows stays in
                               // out_buf_ for the next round.
                               std::string line = self->out_buf_.substr(0, n - 1);
                               self->out_buf_.erase(0, n);
                               if (!line.empty() && line.back() == '\r') line.pop_back();
                               if (auto ws = self->ws_.lock(); ws && !line.empty())
                                   ws->send(std::move(line));
                               self->read_out();
                           });
}

void Session::resume_reading() {
    if (reading_paused_) read_out();
}

void Session::read_err() {
    asio::async_read_until(err_, asio::dynamic_buffer(err_buf_), '\n',
                           [self = shared_from_this()](beast::error_code ec, size_t n) {
                               // Its end is not acted on; stdout alone decides when the session is
                               // over.
                               if (ec) return;
                               std::string line = self->err_buf_.substr(0, n - 1);
                               self->err_buf_.erase(0, n);
                               if (!line.empty()) self->last_error_line_ = line;
                               std::fprintf(stderr, "[%s] %s\n", self->tag().c_str(), line.c_str());
                               std::fflush(stderr);
                               self->read_err();
                           });
}

void Session::wait_exit(int tries) {
    if (ended_) return;
    int status = 0;
    // WNOHANG, because a blocking wait would stop every other connection of the server. ECHILD
    // means there is nothing left to wait for.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        finish(status);
        return;
    }
    // Its output is closed but it runs on: give it the same time as a
    // shutdown, then end it.
    if (tries * 20ms >= kKillAfter) {
        kill_now();
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        finish(status);
        return;
    }
    // Most processes end right after closing their output, so the first tries come quickly.
    reap_timer_.expires_after(tries < 10 ? 2ms : 20ms);
    reap_timer_.async_wait([self = shared_from_this(), tries](beast::error_code ec) {
        if (!ec) self->wait_exit(tries + 1);
    });
}

void Session::shutdown() {
    // Several paths lead here, such as the grace timer and a signal; only the first call counts.
    if (shutting_down_ || ended_) return;
    shutting_down_ = true;
    grace_timer_.cancel();
    // Queued before close_stdin_when_done_ is set, since send_line() drops lines once it is.
    send_line(R"({"type":"shutdown"})");
    close_stdin_when_done_ = true;
    // With the shutdown line still being written, write_next() closes stdin when the queue is
    // empty.
    if (!writing_) close_stdin();
    kill_timer_.expires_after(kKillAfter);
    kill_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || self->ended_) return;
        log(self->tag() + " did not end within 5 s of its shutdown; killing it");
        self->kill_now();
    });
}

void Session::kill_now() {
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
}

// Runs once, after the process has been reaped, and is the one place where a session leaves the
// server's map.
void Session::finish(int status) {
    if (ended_) return;
    // Set first, so that timers already due and a page detaching during this call find the session
    // over.
    ended_ = true;
    grace_timer_.cancel();
    kill_timer_.cancel();
    beast::error_code ec;
    if (in_.is_open()) in_.close(ec);
    if (out_.is_open()) out_.close(ec);
    std::string how = exit_text(status);
    log(tag() + " ended (" + how + ")");
    if (auto ws = ws_.lock()) {
        std::string text = "The drawing session ended (" + how + ")";
        // After a shutdown that was asked for, the last stderr line explains nothing and is left
        // out.
        if (!shutting_down_ && !last_error_line_.empty()) text += ": " + last_error_line_;
        ws->send(message("error", text));
        ws->close(websocket::close_code::going_away, "session ended");
    }
    // The page calls detach() when its close has gone through; by then it finds no page and an
    // ended session, and no grace period starts.
    ws_.reset();
    // Its stderr may still hold the last lines; they are read to the end.
    server_.session_ended(id);
}

// ---- WsConnection ----------------------------------------------------------

void WsConnection::start(http::request<http::string_body> request) {
    // Both are copied out now, as the request is gone by the time on_accept() needs them.
    want_session_ = query_value(request.target(), "session");
    want_open_ = query_value(request.target(), "open");
    server_.sockets[this] = weak_from_this();
    // The WebSocket stream has its own timeouts, set below; the one of the TCP stream underneath
    // would interfere with them.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = 30s;
    timeouts.idle_timeout = 60s;
    // A quiet page is pinged and stays connected; one that no longer answers runs into the 60 s.
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxFrame);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "brisk"); }));
    // HttpConnection has already read the upgrade request from the socket, so it is handed in
    // instead of being read again.
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) {
            log("WebSocket from " + self->peer_ + " failed: " + ec.message());
            return;
        }
        try {
            self->on_accept();
        } catch (const std::exception& e) {
            log("WebSocket from " + self->peer_ + ": " + e.what());
            self->refuse("The server could not start a session: " + std::string(e.what()));
        }
    });
}

void WsConnection::on_accept() {
    if (server_.stopping) return refuse("The server is shutting down.");
    if (want_session_) {
        // A session that is unknown, ending or held by another tab is not an error: the code goes
        // on and starts a new one.
        auto it = server_.sessions.find(*want_session_);
        if (it != server_.sessions.end() && !it->second->attached() &&
            !it->second->shutting_down()) {
            session_ = it->second;
            session_->attach(shared_from_this());
            // The page may have missed output while it was away, so the process is told with a
            // resync line that a page has joined again.
            session_->send_line(R"({"type":"resync"})");
            log("session " + session_->id + " re-attached from " + peer_);
            read();
            return;
        }
    }
    // Joining a session again comes before this test, so a full server still takes back its own
    // pages. Sessions that are shutting down count until they have ended.
    if (int(server_.sessions.size()) >= server_.options.max_sessions) {
        log("refused a session from " + peer_ + ": too many sessions");
        return refuse("The server runs too many sessions (" +
                      std::to_string(server_.options.max_sessions) +
                      ", its --max-sessions): close another tab and reload.");
    }
    // The server's own drawing is the default, which the page's "open" replaces. An empty path
    // means none, and start() then passes no drawing.
    std::filesystem::path drawing = server_.options.drawing;
    if (want_open_) {
        std::string why;
        auto found = server_.files.drawing(*want_open_, why);
        if (!found) {
            log("refused a session from " + peer_ + ": " + why);
            return refuse("Cannot open " + why);
        }
        drawing = *found;
    }
    auto session = std::make_shared<Session>(server_, random_hex(8));
    std::string why;
    if (!session->start(drawing, why)) {
        log("cannot start a session: " + why);
        return refuse("The server could not start a session: " + why);
    }
    // Added only after a successful start, so a failed one needs no cleanup in the map. No handler
    // can run before attach() just below, so the first output line finds its page.
    server_.sessions[session->id] = session;
    session_ = session;
    session_->attach(shared_from_this());
    read();
}

void WsConnection::refuse(const std::string& text) {
    send(message("error", text));
    close(websocket::close_code::try_again_later, "refused");
    read(); // to see the close through
}

void WsConnection::read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
        try {
            self->on_read(ec);
        } catch (const std::exception& e) {
            self->bad_frame(e.what());
        }
    });
}

void WsConnection::on_read(beast::error_code ec) {
    if (ec) {
        // Beast itself ends a connection whose message is too long, so nothing more is to be sent.
        if (ec == websocket::error::message_too_big) {
            closed_ = true;
            log("closed the WebSocket of " + peer_ + ": a frame over 1 MB");
        } else if (ec != websocket::error::closed && ec != asio::error::operation_aborted) {
            log("the WebSocket of " + peer_ + " ended: " + ec.message());
        }
        return gone();
    }
    // Frames that arrive after close() are dropped, but reading goes on, since the other side's
    // close frame is seen only by a read.
    if (closing_) {
        buffer_.consume(buffer_.size());
        return read();
    }
    if (!ws_.got_text()) return bad_frame("a binary frame");
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return bad_frame("a frame that is not JSON");
    if (!j.is_object()) return bad_frame("a frame that is not a JSON object");
    auto type = j.find("type");
    if (type == j.end() || !type->is_string())
        return bad_frame("a frame without a string \"type\"");
    if (!session_) return read();
    // Outside strings a JSON text has line breaks as spaces only; the
    // session reads one object per line.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    // The next frame is read only when this one has gone into the pipe. A process that reads
    // slowly thus holds back its page, and no more than one of the page's frames waits here.
    session_->send_line(std::move(text), [self = shared_from_this()] { self->read(); });
}

void WsConnection::bad_frame(const std::string& reason) {
    log("closed the WebSocket of " + peer_ + (session_ ? " (" + session_->id + ")" : "") + ": " +
        reason);
    send(message("error", "The server closed this connection: it sent " + reason + "."));
    // Queued behind the error text, so the page can show the reason before the connection ends.
    close(websocket::close_code::policy_error, reason);
    read();
}

void WsConnection::gone() {
    // What is queued stays until the connection goes: a write in flight
    // still reads from it.
    closed_ = true;
    // Cleared after the detach, so a second call, from a failing read and a failing write both,
    // does nothing more.
    if (session_) {
        session_->detach(this);
        session_.reset();
    }
}

void WsConnection::send(std::string text) {
    // Messages queued before close() still go out; later ones are dropped without notice.
    if (closed_ || closing_) return;
    queued_bytes_ += text.size();
    out_.push_back(std::move(text));
    if (!writing_) write_next();
}

void WsConnection::close(websocket::close_code code, const std::string& reason) {
    if (closed_ || closing_) return;
    closing_ = true;
    // A close frame has room for 123 bytes of reason after its code, hence the cut.
    close_reason_ = websocket::close_reason(code, reason.substr(0, 120));
    // With a write under way, its handler comes to the close once the queue is empty.
    if (!writing_) write_next();
}

void WsConnection::write_next() {
    if (closed_) return;
    if (out_.empty()) {
        writing_ = false;
        if (closing_ && close_reason_) {
            // The close is a write as well, so it counts as one. Taking the reason out of the
            // member ensures that it is started once.
            writing_ = true;
            auto reason = *close_reason_;
            close_reason_.reset();
            ws_.async_close(
                reason, [self = shared_from_this()](beast::error_code) { self->writing_ = false; });
        }
        return;
    }
    writing_ = true;
    ws_.text(true);
    // The buffer points into the front string, which stays in the deque until the handler pops it.
    ws_.async_write(asio::buffer(out_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (self->closed_) return;
                        if (ec) {
                            self->writing_ = false;
                            return self->gone();
                        }
                        self->queued_bytes_ -= self->out_.front().size();
                        self->out_.pop_front();
                        // Reading stops above 64 MB queued and starts again below 32 MB, so it
                        // does not flip with every message near the limit.
                        if (self->session_ && self->queued_bytes_ < kMaxQueued / 2)
                            self->session_->resume_reading();
                        self->write_next();
                    });
}

// ---- HttpConnection --------------------------------------------------------

void HttpConnection::read_header() {
    // buffer_ is kept while the parser is replaced, as it may already hold the start of the next
    // request.
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    // A declared length is checked against this as the header is read;
    // on_header checks it again for what the path allows.
    parser_->body_limit(std::max<std::uint64_t>(server_.options.max_upload, kMaxBody));
    // The mark belongs to one request on this connection and must not carry over to the next.
    set_cookie_ = false;
    // This also bounds how long a kept connection may sit idle between requests.
    stream_.expires_after(60s);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                                try {
                                    self->on_header(ec);
                                } catch (const std::exception& e) {
                                    log("request from " + self->peer_ + ": " + e.what());
                                    self->reply(http::status::internal_server_error,
                                                "The server failed on this request.", true);
                                }
                            });
}

bool HttpConnection::is_api() const {
    return target_path(parser_->get().target()).substr(0, 5) == "/api/";
}

void HttpConnection::on_header(beast::error_code ec) {
    // The client has left, stayed silent or been timed out, so there is nobody to answer; without
    // a new handler the connection object goes away.
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
        ec == beast::error::timeout || ec == asio::error::eof)
        return;
    if (ec == http::error::body_limit) {
        log("refused a request from " + peer_ + ": over the upload limit");
        return reply(http::status::payload_too_large,
                     "The request is larger than the server's upload limit (--max-upload).", true);
    }
    if (ec) return reply(http::status::bad_request, "A malformed request.", true);
    const auto& req = parser_->get();
    std::string_view target = req.target();
    std::string path(target_path(target));

    // The token: in the query, or in the cookie the first page load set.
    auto query_token = query_value(target, "token");
    std::optional<std::string> cookie_token;
    if (auto c = req.find(http::field::cookie); c != req.end())
        cookie_token = cookie_value(c->value(), "brisk_token");
    bool query_ok = query_token && constant_time_equal(*query_token, server_.token);
    bool cookie_ok = cookie_token && constant_time_equal(*cookie_token, server_.token);
    // A token in the query decides alone: a wrong one is refused even beside a right cookie. The
    // cookie counts only when the query has none.
    if (query_token ? !query_ok : !cookie_ok) {
        log("refused " + path + " from " + peer_ + ": " +
            (query_token || cookie_token ? "a wrong token" : "no token"));
        return reply(http::status::forbidden,
                     "Brisk needs the access token: open the URL that brisk serve printed.", true);
    }
    // Set once the query has proved the token, so that later requests of the page need not carry
    // it in their URLs.
    set_cookie_ = query_ok && !cookie_ok;

    if (websocket::is_upgrade(req)) {
        if (path != "/ws") return reply(http::status::not_found, "Nothing here.", true);
        std::string host = lower(std::string(req[http::field::host]));
        std::string origin = lower(std::string(req[http::field::origin]));
        if (host.empty() || origin != "http://" + host) {
            log("refused a WebSocket from " + peer_ + ": Origin " +
                (origin.empty() ? std::string("missing") : origin));
            return reply(http::status::forbidden, "A WebSocket from another site.", true);
        }
        // The timer has to be off before the socket changes hands.
        stream_.expires_never();
        auto ws = std::make_shared<WsConnection>(server_, stream_.release_socket(), peer_);
        // The socket and the request have moved on, and no handler holds this object any more, so
        // it ends here.
        ws->start(parser_->release());
        return;
    }
    if (path == "/api/upload") {
        if (req.method() != http::verb::post)
            return reply(http::status::method_not_allowed, "Upload with POST.", true);
        auto length = parser_->content_length();
        // A chunked upload declares no length; the limit given to read_body() stops that one as it
        // arrives.
        if (length && *length > server_.options.max_upload) {
            log("refused an upload of " + std::to_string(*length) + " bytes from " + peer_);
            return reply(http::status::payload_too_large,
                         "The drawing is larger than the server's upload limit (--max-upload).",
                         true);
        }
        // Uploads get ten minutes for the whole body, other requests one.
        return read_body(server_.options.max_upload, 600s);
    }
    if (auto length = parser_->content_length(); length && *length > kMaxBody)
        return reply(http::status::payload_too_large, "The request is too large.", true);
    read_body(kMaxBody, 60s);
}

void HttpConnection::read_body(std::uint64_t limit, std::chrono::seconds timeout) {
    parser_->body_limit(limit);
    stream_.expires_after(timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                         try {
                             self->on_body(ec);
                         } catch (const std::exception& e) {
                             log("request from " + self->peer_ + ": " + e.what());
                             self->reply(http::status::internal_server_error,
                                         "The server failed on this request.", true);
                         }
                     });
}

void HttpConnection::on_body(beast::error_code ec) {
    if (ec == http::error::body_limit) {
        log("refused an upload from " + peer_ + ": over the limit");
        return reply(http::status::payload_too_large,
                     "The request is larger than the server's limit (--max-upload).", true);
    }
    // The body broke off or timed out, so the connection is dropped without an answer.
    if (ec) return;
    handle(parser_->get());
}

void HttpConnection::handle(const http::request<http::string_body>& req) {
    std::string_view target = req.target();
    std::string path(target_path(target));
    // Tested before the method, as uploads are the one call that is not a GET.
    if (path == "/api/upload") return serve_upload(req);
    if (req.method() != http::verb::get)
        return reply(http::status::method_not_allowed, "Only GET here.");
    if (path == "/ws") return reply(http::status::bad_request, "/ws takes a WebSocket only.");
    if (path == "/api/files") {
        json files = server_.files.list();
        return reply_json(http::status::ok,
                          json{{"root", server_.files.root().string()}, {"files", files}});
    }
    if (path == "/api/download") return serve_download(req);
    // Unknown API paths end here, so they get a JSON error and are never looked up as assets.
    if (path.substr(0, 5) == "/api/") return reply(http::status::not_found, "No such call.");

    const Asset* asset = find_asset(path == "/" ? "/index.html" : path);
    http::response<http::string_body> res{http::status::ok, req.version()};
    if (asset) {
        res.set(http::field::content_type, asset->content_type);
        res.body() = std::string(asset->body);
    } else if (path == "/" || path == "/index.html") {
        res.set(http::field::content_type, "text/html; charset=utf-8");
        res.body() = kMissingFrontEnd;
    } else {
        return reply(http::status::not_found, "Nothing here.");
    }
    send(std::move(res));
}

void HttpConnection::serve_download(const http::request<http::string_body>& req) {
    auto rel = query_value(req.target(), "path");
    if (!rel) return reply(http::status::bad_request, "Name a drawing: ?path=REL.dxf");
    std::string why;
    bool outside = false;
    auto file = server_.files.drawing(*rel, why, &outside);
    if (!file) {
        // Only refusals are logged, not a mere missing file.
        if (outside) log("refused a download from " + peer_ + ": " + why);
        return reply(outside ? http::status::forbidden : http::status::not_found, why);
    }
    // A file body is read in pieces as it is sent, so a large drawing is not loaded into memory.
    http::response<http::file_body> res{http::status::ok, req.version()};
    beast::error_code ec;
    res.body().open(file->c_str(), beast::file_mode::scan, ec);
    if (ec) return reply(http::status::not_found, "Cannot read " + *rel + ": " + ec.message());
    std::string name = file->filename().string(), ascii;
    // The plain filename must be ASCII without quotes: each byte of a UTF-8 "é" becomes "_". The
    // exact name travels in filename*, which current browsers prefer.
    for (char c : name)
        ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? c : '_';
    res.set(http::field::content_type, "application/dxf");
    res.set(http::field::content_disposition,
            "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + url_encode(name));
    send(std::move(res));
}

void HttpConnection::serve_upload(const http::request<http::string_body>& req) {
    auto name = query_value(req.target(), "name");
    // save_new() tests the name again; doing it here turns a bad name into a 400 rather than a
    // 500.
    if (!name || !RootFiles::plain_drawing_name(*name))
        return reply(http::status::bad_request,
                     "Name the upload ?name=NAME.dxf: a plain file name, no folders.");
    std::string why;
    auto saved = server_.files.save_new(*name, req.body(), why);
    if (!saved) {
        log("upload from " + peer_ + " failed: " + why);
        return reply(http::status::internal_server_error, why);
    }
    log("saved an upload as " + *saved);
    // The name saved may differ from the one asked for, so the page must go on with this one.
    reply_json(http::status::ok, json{{"path", *saved}});
}

template <class Body> void HttpConnection::send(http::response<Body>&& res, bool close_after) {
    res.set(http::field::server, "brisk");
    // Answers carry drawings and the token cookie, so no cache is to keep them. The no-referrer
    // policy keeps a token in the page's URL from being sent along to other places.
    res.set(http::field::cache_control, "no-store");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    if (set_cookie_)
        res.set(http::field::set_cookie,
                "brisk_token=" + server_.token + "; Path=/; HttpOnly; SameSite=Strict");
    // The connection is used again only if this request was read to its end; otherwise the rest of
    // its body would be taken for the next request.
    bool keep = !close_after && parser_ && parser_->is_done() && parser_->get().keep_alive();
    res.keep_alive(keep);
    // Sets the Content-Length from the body, so the body must be complete by now.
    res.prepare_payload();
    // The response has to outlive this call, so the handler shares it until the write is done.
    auto shared = std::make_shared<http::response<Body>>(std::move(res));
    stream_.expires_after(600s);
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared, keep](beast::error_code ec, size_t) {
                          if (ec) return;
                          if (keep) return self->read_header();
                          self->drain();
                      });
}

void HttpConnection::drain() {
    // What the client still sends (an upload refused before its body) is
    // read and dropped, so that it gets the answer instead of a reset.
    beast::error_code ec;
    // Closes only the sending side: the client sees the end of the answer while its own bytes can
    // still come in.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Set once for all the reads that follow, so a client that keeps sending is cut off after 5 s.
    stream_.expires_after(5s);
    drain_more(std::make_shared<std::array<char, 65536>>());
}

void HttpConnection::drain_more(std::shared_ptr<std::array<char, 65536>> scratch) {
    stream_.async_read_some(asio::buffer(*scratch),
                            [self = shared_from_this(), scratch](beast::error_code e, size_t) {
                                if (!e) self->drain_more(scratch);
                            });
}

void HttpConnection::reply(http::status status, const std::string& text, bool close_after) {
    // Callers of the API get their errors as JSON, others as plain text. The path is read from the
    // parser, hence the test that there is one.
    if (parser_ && is_api()) return reply_json(status, json{{"error", text}}, close_after);
    http::response<http::string_body> res{status, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = text + "\n";
    send(std::move(res), close_after);
}

void HttpConnection::reply_json(http::status status, const json& body, bool close_after) {
    http::response<http::string_body> res{status, 11};
    res.set(http::field::content_type, "application/json");
    res.body() = dump(body);
    send(std::move(res), close_after);
}

// ---- Server ----------------------------------------------------------------

void Server::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor completes the pending accept with an error, which during a stop is
        // expected and not retried.
        if (stopping) return;
        if (ec) {
            // Out of file descriptors, say: try again shortly.
            log("cannot accept a connection: " + ec.message());
            // The pause keeps a lasting error from spinning the loop and filling the log.
            accept_retry.expires_after(100ms);
            accept_retry.async_wait([this](beast::error_code e) {
                if (!e) accept();
            });
            return;
        }
        try {
            std::make_shared<HttpConnection>(*this, std::move(socket))->start();
        } catch (const std::exception& e) {
            log(std::string("cannot serve a connection: ") + e.what());
        }
        // Reached after a failed connection too, so one bad client does not end the accepting.
        accept();
    });
}

void Server::Impl::on_signal() {
    signals.async_wait([this](beast::error_code ec, int) {
        if (ec) return;
        if (++signals_seen > 1) {
            log("stopping now");
            for (auto& [id, s] : sessions)
                s->kill_now();
        } else {
            log("shutting down " + std::to_string(sessions.size()) + " session(s)");
            // Set before the acceptor closes, because both accept() and on_accept() test it: no
            // new connection or session starts from here on.
            stopping = true;
            beast::error_code e;
            acceptor.close(e);
            accept_retry.cancel();
            // This loop and the next walk copies, so an entry erased along the way cannot
            // invalidate the iterator.
            for (auto& [raw, weak] : std::map(sockets))
                if (auto ws = weak.lock())
                    ws->close(websocket::close_code::going_away, "server shutting down");
            for (auto& [id, s] : std::map(sessions))
                s->shutdown();
            // Shutdown kills what has not ended after 5 s; this is the backstop.
            stop_timer.expires_after(kKillAfter + 3s);
            stop_timer.async_wait([this](beast::error_code e2) {
                if (!e2) io.stop();
            });
            // With sessions left, session_ended() stops the loop when the last one has gone.
            if (sessions.empty()) io.stop();
        }
        // A wait reports one signal only, so it is started again for the second Ctrl-C.
        on_signal();
    });
}

void Server::Impl::session_ended(const std::string& id) {
    // `id` belongs to the session being erased. The handler that called finish() still holds that
    // session, so the reference stays valid.
    sessions.erase(id);
    if (stopping && sessions.empty()) io.stop();
}

Server::Server(ServerOptions options) {
    impl_ = std::make_unique<Impl>(std::move(options));
    // Sixteen random bytes, 32 hex characters, made anew for each run: URLs and cookies of an
    // earlier one no longer work.
    impl_->token = random_hex(16);
    Impl& s = *impl_;
    beast::error_code ec;
    tcp::resolver resolver(s.io);
    auto found = resolver.resolve(s.options.bind, std::to_string(s.options.port),
                                  tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty())
        throw std::runtime_error("cannot listen on " + s.options.bind + ": " + ec.message());
    // Only the first address is used when a name resolves to several.
    tcp::endpoint endpoint = found.begin()->endpoint();
    s.acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind while connections of the previous one linger in TIME_WAIT. The
    // steps share `ec`, so the first failure skips the rest.
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + s.options.bind + " port " +
                                 std::to_string(s.options.port) + ": " + ec.message());
}

Server::~Server() = default;

unsigned short Server::port() const {
    beast::error_code ec;
    // Asks the socket, not the options: with port 0 the system has chosen one.
    return impl_->acceptor.local_endpoint(ec).port();
}

const std::string& Server::token() const {
    return impl_->token;
}

const std::filesystem::path& Server::root() const {
    return impl_->files.root();
}

std::string Server::url() const {
    std::string host = impl_->options.bind;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port()) + "/?token=" + impl_->token;
}

// SIGPIPE is ignored first, since writing to a session that has died would otherwise end the whole
// server instead of returning an error.
int Server::run() {
    ::signal(SIGPIPE, SIG_IGN);
    Impl& s = *impl_;
    s.accept();
    s.on_signal();
    // An exception from a handler leaves io.run(), which may then simply be called again; the
    // other connections go on. It returns normally when the loop was stopped.
    for (;;) {
        try {
            s.io.run();
            break;
        } catch (const std::exception& e) {
            log(std::string("a connection failed: ") + e.what());
        }
    }
    // Sessions remain only if the loop stopped before they had ended, as with the backstop timer.
    for (auto& [id, session] : s.sessions)
        session->kill_now();
    s.sessions.clear();
    return 0;
}

} // namespace brisk::web
