// `brisk serve` from the outside: the real server started on a free port with
// a root of the test's own, spoken to over HTTP and WebSocket as a page does.
#include "temp_dir.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

// Each test builds a root folder, starts a real `brisk serve` child on it, learns host, port and
// token from the one line the child prints, and then talks to it with plain HTTP requests or a
// WebSocket. Served owns the child process and its pipe, and the client helpers take it to find
// the address and the token. Expectations rest on statuses, headers, JSON frames, files on disk
// and the exit code. A Served has to pass ok() before its port and token mean anything. It lives
// in the test body, so the child is stopped before the fixture removes the folders.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using json = nlohmann::json;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using brisk::testing::TempDir;

// Copied into each root as plan.dxf and sub/a.dxf, and used again as the expected bytes of
// downloads and uploads.
const fs::path kDrawing = fs::path(BRISK_TEST_DATA) / "dxf" / "minimal_r12.dxf";

// Binary mode keeps the bytes exact for comparison. A file that can't be opened reads as "".
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts `brisk ARGS` with stdout on a pipe; stderr stays the test's.
pid_t spawn(const std::vector<std::string>& args, int& out_fd) {
    std::vector<std::string> all{BRISK_EXE};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of `all`, so `all` must not change or go away until posix_spawn
    // has returned.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    // posix_spawn takes no count: the null pointer is what ends the list.
    argv.push_back(nullptr);
    int p[2];
    // On this failure out_fd is left as the caller set it.
    if (::pipe(p) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the write end. The parent closes its own copy of that end after
    // the spawn, otherwise a child that died without printing would never show up as end of file
    // in read_line.
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    posix_spawn_file_actions_addclose(&actions, p[0]);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, so anything but 0 means no
    // child, which is reported as -1.
    if (::posix_spawn(&pid, BRISK_EXE, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(p[1]);
    out_fd = p[0];
    return pid;
}

// One line of `fd`, waiting at most `timeout`; "" at its end.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
    // Reads a byte at a time so that nothing past the newline is taken from the pipe. When time
    // runs out, what has come so far is returned without a mark, so callers must check the line's
    // shape.
    std::string line;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        pollfd pfd{fd, POLLIN, 0};
        // Waits in slices of 100 ms, so the deadline is looked at again even when the child prints
        // nothing. An interrupted poll is simply tried again.
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char c;
        // End of file, a read error and the newline all end the line, and the newline is not kept.
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

// The exit status of `pid`, killing it when it runs on past `timeout`.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // With WNOHANG, 0 means the child is still running. Once waitpid returns its pid it has been
    // reaped, and the pid must not be used again.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The child was killed and reaped first, so no zombie or stray server is left. Since
            // -1 is no exit status, a test expecting 0 or 2 fails on a hang.
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Death by a signal also gives -1, so a crash can't pass for a normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A `brisk serve --port 0 --root ROOT` of the test's own.
class Served {
  public:
    // Blocks until the child has printed its line, or for 30 s at most. `extra` comes after the
    // fixed arguments and may hold options as well as a drawing to open.
    explicit Served(const fs::path& root, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"serve", "--port", "0", "--root", root.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = spawn(args, out_);
        line = read_line(out_, 30s);
        // Brisk is serving ROOT at http://127.0.0.1:PORT/?token=TOKEN
        auto at = line.rfind(" at http://");
        auto colon = line.rfind(':');
        auto slash = line.find("/?token=", colon);
        // A line of another shape leaves port at 0, so ok() is false and the test can print `line`
        // to show what came instead.
        if (line.rfind("Brisk is serving ", 0) != 0 || at == std::string::npos ||
            slash == std::string::npos)
            return;
        served_root = line.substr(17, at - 17);
        host = line.substr(at + 11, colon - at - 11);
        port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1, slash - colon - 1)));
        // Skips the 8 characters of "/?token=" and takes the rest of the line, so any text after
        // the token would make ok() fail on its length.
        token = line.substr(slash + 8);
    }
    ~Served() { stop(); }

    // SIGTERM, as a service manager stops it; its exit status.
    int stop() {
        // Makes a second call harmless: the destructor calls stop() again after a test has done so
        // itself.
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        // The server gets 20 s to shut down in order. After that it is killed and the result is
        // -1.
        int code = wait_exit(pid_, 20s);
        pid_ = -1;
        ::close(out_);
        return code;
    }

    std::string authority() const { return host + ":" + std::to_string(port); }
    bool ok() const { return port != 0 && token.size() == 32; }

    std::string line, served_root, host, token;
    unsigned short port = 0;

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

struct Reply {
    // Stays 0 when the connect fails, the read fails or the 30 s run out, so a lost connection
    // never looks like an HTTP status.
    int status = 0; // 0: no answer
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
};

// Runs one request on a connection of its own, as a chain of connect, write and read. The steps
// are asynchronous because tcp_stream applies its timeout to asynchronous operations only. The
// target is sent exactly as given, so tests do their own percent-encoding.
Reply request(const Served& s, http::verb verb, const std::string& target,
              const std::vector<std::pair<std::string, std::string>>& headers = {},
              const std::string& body = "") {
    asio::io_context io;
    beast::tcp_stream stream(io);
    // Set once, so the 30 s cover the connect, the write and the read together.
    stream.expires_after(30s);
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, s.authority());
    for (const auto& [name, value] : headers)
        req.set(name, value);
    req.body() = body;
    // Adds Content-Length. A POST gets it even with an empty body, as length 0, while a GET
    // without a body goes out without the header.
    if (verb == http::verb::post || !body.empty()) req.prepare_payload();
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Lifts Beast's default cap on a response body, so that a large drawing would not end as a
    // read error.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    Reply reply;
    tcp::endpoint endpoint(asio::ip::make_address(s.host), s.port);
    stream.async_connect(endpoint, [&](beast::error_code ec) {
        if (ec) return;
        // An answer sent before the whole body was taken still counts.
        http::async_write(stream, req, [&](beast::error_code, size_t) {
            http::async_read(stream, buffer, parser, [&](beast::error_code e, size_t) {
                if (e) return;
                const auto& res = parser.get();
                reply.status = res.result_int();
                reply.body = res.body();
                // A header sent more than once keeps its last value, as each one overwrites the
                // map entry.
                for (const auto& field : res) {
                    std::string name(field.name_string());
                    for (char& c : name)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
                    reply.headers[name] = std::string(field.value());
                }
            });
        });
    });
    // Returns when the chain has ended, by success, error or timeout. The handlers may therefore
    // refer to this function's locals.
    io.run();
    return reply;
}

Reply get(const Served& s, const std::string& target,
          const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return request(s, http::verb::get, target, headers);
}

std::pair<std::string, std::string> cookie(const Served& s) {
    return {"Cookie", "brisk_token=" + s.token};
}

// A message's string field, "" when it has none (or there is no message).
std::string field(const json& j, const char* name) {
    // The key is looked for first because operator[] on a const json must not be given a missing
    // key.
    return j.is_object() && j.contains(name) && j[name].is_string() ? std::string(j[name]) : "";
}

std::string type_of(const json& j) {
    return field(j, "type");
}

// A page's WebSocket.
class Socket {
  public:
    // `origin` has three meanings: nullopt sends the server's own origin, as its page would, ""
    // sends no Origin header, and other text goes out as it is. The constructor returns when the
    // handshake is over. A refusal does not throw, but leaves open() false and the answer in
    // `status`.
    Socket(const Served& s, const std::string& target, std::optional<std::string> origin = {})
        : ws_(io_) {
        std::string o = origin ? *origin : "http://" + s.authority();
        beast::get_lowest_layer(ws_).expires_after(30s);
        ws_.set_option(websocket::stream_base::decorator([o](websocket::request_type& req) {
            if (!o.empty()) req.set(http::field::origin, o);
        }));
        tcp::endpoint endpoint(asio::ip::make_address(s.host), s.port);
        // Passed to the handshake so that the HTTP status can be read even when the upgrade is
        // refused.
        websocket::response_type res;
        beast::get_lowest_layer(ws_).async_connect(endpoint, [&](beast::error_code ec) {
            if (ec) return;
            ws_.async_handshake(res, s.authority(), target, [&](beast::error_code e) {
                open_ = !e;
                status = res.result_int();
            });
        });
        io_.run();
        // The 30 s deadline was for connecting. Left in place it would also cut off later reads,
        // which read() times for itself.
        beast::get_lowest_layer(ws_).expires_never();
    }

    bool open() const { return open_; }

    // The next frame, or nullopt once the socket is closed (or silent for 30 s).
    std::optional<std::string> read() {
        if (!open_) return std::nullopt;
        // The io_context counts as stopped after the last run(). Without a restart the next run()
        // would return at once and no frame would be read.
        io_.restart();
        beast::flat_buffer buffer;
        beast::error_code error;
        // The read and the timer race. A finished read cancels the timer, whose handler then sees
        // an error and does nothing. A timer that fires cancels the read, which ends with an
        // error. Either way both handlers finish and run() returns.
        asio::steady_timer timer(io_, 30s);
        ws_.async_read(buffer, [&](beast::error_code ec, size_t) {
            error = ec;
            timer.cancel();
        });
        timer.async_wait([&](beast::error_code ec) {
            if (!ec) beast::get_lowest_layer(ws_).cancel();
        });
        io_.run();
        // Any error ends the socket for good, a timeout included. close_code is set only after a
        // proper close, so a dropped connection leaves it empty.
        if (error) {
            open_ = false;
            if (error == websocket::error::closed) close_code = ws_.reason().code;
            return std::nullopt;
        }
        return beast::buffers_to_string(buffer.data());
    }

    // The next frame as JSON; null once closed.
    json next() {
        auto text = read();
        // Text that is not JSON throws here, which fails the running test.
        return text ? json::parse(*text) : json();
    }

    // Frames up to the first of `type`; null if the socket closes first.
    json next_of(const std::string& type) {
        for (;;) {
            // Frames of other types are read and dropped, so a test must ask for them in the order
            // they arrive. The 30 s limit holds for each frame, not for the whole wait.
            json j = next();
            if (j.is_null() || type_of(j) == type) return j;
        }
    }

    // Reads to the close; the error texts seen on the way.
    std::vector<std::string> errors_until_closed() {
        std::vector<std::string> errors;
        for (json j = next(); !j.is_null(); j = next())
            if (type_of(j) == "error") errors.push_back(field(j, "text"));
        return errors;
    }

    void send(const std::string& text, bool binary = false) {
        // A write error is dropped on purpose of the tests that provoke a close: the server may
        // hang up while a frame is still going out, and the next read shows the outcome.
        beast::error_code ec;
        // The setting stays with the stream, so it is given again for each message.
        ws_.binary(binary);
        ws_.write(asio::buffer(text), ec);
    }

    void close() {
        beast::error_code ec;
        // Carries out the closing handshake, so it blocks until the server's close frame arrives
        // or the connection fails.
        ws_.close(websocket::close_code::normal, ec);
        open_ = false;
    }

    int status = 0; // the HTTP status of the upgrade
    std::optional<unsigned short> close_code;

  private:
    // Must stay declared before ws_, which is built from it and has to be destroyed before it.
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    bool open_ = false;
};

class ServeTest : public ::testing::Test {
  protected:
    // The root holds two drawings, one in a subfolder, a text file, and two ways out: a link to a
    // file and a link to a folder, both leading to `outside`. Tests that list or fetch files
    // depend on this exact set.
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        fs::create_directories(root / "sub");
        fs::copy_file(kDrawing, root / "plan.dxf");
        fs::copy_file(kDrawing, root / "sub" / "a.dxf");
        std::ofstream(root / "notes.txt") << "not a drawing\n";
        // The "EOF" in this file is what the download test looks for in refusals, to see that no
        // content came along.
        std::ofstream(outside / "secret.dxf") << "0\nEOF\n";
        fs::create_symlink(outside / "secret.dxf", root / "link-out.dxf");
        fs::create_symlink(outside.path(), root / "dir-out");
    }
    std::string with_token(const Served& s, const std::string& target) {
        return target + (target.find('?') == std::string::npos ? "?" : "&") + "token=" + s.token;
    }
    std::string ws_target(const Served& s, const std::string& extra = "") {
        return "/ws?token=" + s.token + extra;
    }

    // New folders for each test, as the fixture is built anew every time. They sit side by side in
    // the temp folder, which lets a "../" path reach from one to the other.
    TempDir root{"brisk-serve-root"};
    TempDir outside{"brisk-serve-outside"};
};

TEST_F(ServeTest, PrintsTheUrlWithARandomToken) {
    // Both servers run at once on the same root, so the ports must differ and the tokens can't
    // have come from the folder.
    Served a(root.path()), b(root.path());
    ASSERT_TRUE(a.ok()) << a.line;
    ASSERT_TRUE(b.ok()) << b.line;
    // The canonical path, because the temp folder may itself be reached through a link.
    EXPECT_EQ(a.served_root, fs::canonical(root.path()).string());
    EXPECT_EQ(a.host, "127.0.0.1");
    // Together with the length check in ok(), this makes the token 32 lower-case hex digits.
    EXPECT_EQ(a.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a.token, b.token);
    EXPECT_NE(a.port, b.port);
}

TEST_F(ServeTest, EveryRequestNeedsTheToken) {
    Served s(root.path());
    ASSERT_TRUE(s.ok()) << s.line;
    // Right in length and alphabet, so only its value can make it fail. The 31-character prefix
    // below covers the opposite case, a token that is right as far as it goes.
    std::string wrong(32, 'a');
    struct Case {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    } cases[] = {
        {"/", {}, 403},
        {"/?token=" + wrong, {}, 403},
        {"/?token=", {}, 403},
        {"/?token=" + s.token.substr(0, 31), {}, 403},
        {"/", {{"Cookie", "brisk_token=" + wrong}}, 403},
        // A wrong token in the URL is wrong even beside a good cookie.
        {"/?token=" + wrong, {cookie(s)}, 403},
        {"/api/files", {}, 403},
        {"/api/download?path=plan.dxf", {}, 403},
        {"/app.js", {}, 403},
        {"/?token=" + s.token, {}, 200},
        {"/", {cookie(s)}, 200},
        {"/", {{"Cookie", "other=1; brisk_token=" + s.token + "; more=2"}}, 200},
        {"/api/files", {cookie(s)}, 200},
        {"/no-such-thing", {cookie(s)}, 404},
    };
    for (const Case& c : cases) {
        Reply r = get(s, c.target, c.headers);
        EXPECT_EQ(r.status, c.status) << c.target;
        // A refusal must not hand out the cookie, which would let the next request in.
        if (c.status == 403) {
            EXPECT_EQ(r.headers.count("set-cookie"), 0u) << c.target;
        }
    }
}

TEST_F(ServeTest, TheFirstGoodPageLoadSetsTheCookie) {
    Served s(root.path());
    ASSERT_TRUE(s.ok()) << s.line;
    Reply first = get(s, "/?token=" + s.token);
    ASSERT_EQ(first.status, 200);
    EXPECT_NE(first.body.find("<html"), std::string::npos);
    // A missing header gives "" through operator[], so the checks below fail with a message
    // instead of throwing.
    std::string set = first.headers["set-cookie"];
    EXPECT_EQ(set.rfind("brisk_token=" + s.token + ";", 0), 0u) << set;
    EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
    // With the cookie, no token in the URL and no new cookie.
    Reply again = get(s, "/", {{"Cookie", set.substr(0, set.find(';'))}});
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.headers.count("set-cookie"), 0u);
}

TEST_F(ServeTest, ListsTheDrawingsUnderRootOnly) {
    // Adds a nested folder, an upper-case extension and a link that stays inside the root, all of
    // which must be listed. The expected array is compared in order, so the listing has to be
    // sorted by path.
    fs::create_directories(root / "deep" / "er");
    fs::copy_file(kDrawing, root / "deep" / "er" / "B.DXF");
    fs::create_symlink(root / "plan.dxf", root / "link-in.dxf");
    Served s(root.path());
    ASSERT_TRUE(s.ok()) << s.line;
    Reply r = get(s, "/api/files", {cookie(s)});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers["content-type"], "application/json");
    json j = json::parse(r.body);
    EXPECT_EQ(j["root"], fs::canonical(root.path()).string());
    // Not the text file, not the link out of root, nothing behind dir-out.
    EXPECT_EQ(j["files"], json({"deep/er/B.DXF", "link-in.dxf", "plan.dxf", "sub/a.dxf"}));
}

TEST_F(ServeTest, DownloadsOnlyDrawingsUnderRoot) {
    Served s(root.path());
    ASSERT_TRUE(s.ok()) << s.line;
    // An absolute path to a real drawing: the refusal must come from where it lies, not from its
    // type or absence.
    std::string outside_abs = (outside / "secret.dxf").string();
    struct Case {
        std::string path;
        int status;
    } cases[] = {
        {"plan.dxf", 200},
        {"sub/a.dxf", 200},
        {"sub/../plan.dxf", 200},
        {"../" + fs::path(outside.path()).filename().string() + "/secret.dxf", 403},
        {"%2e%2e/%2e%2e/etc/passwd", 403},
        {"link-out.dxf", 403},
        {"dir-out/secret.dxf", 403},
        {outside_abs, 403},
        {"/etc/passwd", 403},
        {"notes.txt", 403},
        {"sub", 403},
        {"missing.dxf", 404},
        {"plan.dxf%00.txt", 400},
    };
    // The paths go into the URL unencoded, so "%2e" and "%00" are for the server to decode.
    // "sub/../plan.dxf" stays under the root once resolved and is served. A missing file under the
    // root gives 404, where one outside gives 403.
    for (const Case& c : cases) {
        Reply r = get(s, "/api/download?path=" + c.path, {cookie(s)});
        EXPECT_EQ(r.status, c.status) << c.path << ": " << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.body, read_file(kDrawing)) << c.path;
            EXPECT_EQ(r.headers["content-disposition"].rfind("attachment;", 0), 0u);
        } else {
            EXPECT_EQ(r.body.find("EOF"), std::string::npos) << c.path;
        }
    }
}

TEST_F(ServeTest, UploadsANewDrawingWithinTheLimit) {
    // The limit is in megabytes: 1 stands for 1 << 20 = 1048576 bytes.
    Served s(root.path(), {"--max-upload", "1"});
    ASSERT_TRUE(s.ok()) << s.line;
    std::string dxf = read_file(kDrawing);
    auto upload = [&](const std::string& name, const std::string& body) {
        return request(s, http::verb::post, "/api/upload?name=" + name, {cookie(s)}, body);
    };
    Reply r = upload("new.dxf", dxf);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body)["path"], "new.dxf");
    EXPECT_EQ(read_file(root / "new.dxf"), dxf);
    // A taken name is never written over.
    r = upload("plan.dxf", "0\nEOF\n");
    ASSERT_EQ(r.status, 200) << r.body;
    // The name gets a number before its extension, and the answer's path is how the page learns
    // the name really used.
    EXPECT_EQ(json::parse(r.body)["path"], "plan-1.dxf");
    EXPECT_EQ(read_file(root / "plan.dxf"), dxf);
    EXPECT_EQ(read_file(root / "plan-1.dxf"), "0\nEOF\n");

    for (std::string bad :
         {"../escape.dxf", "sub%2fx.dxf", "notes.txt", ".hidden.dxf", "", "a%00.dxf"})
        EXPECT_EQ(upload(bad, dxf).status, 400) << bad;
    EXPECT_FALSE(fs::exists(outside / "escape.dxf"));
    EXPECT_FALSE(fs::exists(root / "sub" / "x.dxf"));

    // 1048577 bytes, one more than the limit.
    std::string big((1 << 20) + 1, 'x');
    EXPECT_EQ(upload("big.dxf", big).status, 413);
    EXPECT_FALSE(fs::exists(root / "big.dxf"));
    EXPECT_EQ(get(s, "/api/upload?name=x.dxf", {cookie(s)}).status, 405);
    // Nothing left behind but the two drawings.
    size_t files = 0;
    // Counts names that begin with ".brisk-upload" directly under the root, adding 1 for each
    // match. A refused or finished upload must leave none.
    for (auto& e : fs::directory_iterator(root.path()))
        files += e.path().filename().string().rfind(".brisk-upload", 0) == 0;
    EXPECT_EQ(files, 0u);
}

TEST_F(ServeTest, RefusesWebSocketsWithoutTheTokenOrFromAnotherSite) {
    Served s(root.path());
    ASSERT_TRUE(s.ok()) << s.line;
    struct Case {
        std::string target;
        std::optional<std::string> origin;
    } cases[] = {
        {"/ws", std::nullopt},
        {"/ws?token=" + std::string(32, '0'), std::nullopt},
        {ws_target(s), "http://evil.example:" + std::to_string(s.port)},
        {ws_target(s), "http://127.0.0.1:1"},
        {ws_target(s), "https://" + s.authority()},
        {ws_target(s), "null"},
        {ws_target(s), ""},
    };
    // The first two cases fail on the token. The rest carry the right token and fail on the origin
    // alone: another host, another port, another scheme, "null", and no header at all.
    for (const Case& c : cases) {
        Socket ws(s, c.target, c.origin);
        EXPECT_FALSE(ws.open()) << c.target << " " << c.origin.value_or("(own origin)");
        // A 403 shows that the refusal came as an HTTP answer, before any WebSocket existed.
        EXPECT_EQ(ws.status, 403) << c.target << " " << c.origin.value_or("(own origin)");
    }
    // The server's own origin, with the token, gets in.
    Socket good(s, ws_target(s));
    EXPECT_TRUE(good.open());
}

TEST_F(ServeTest, ASessionStartsWithItsIdAndItsEndReachesThePage) {
    Served s(root.path(), {(root / "plan.dxf").string()});
    ASSERT_TRUE(s.ok()) << s.line;
    Socket ws(s, ws_target(s));
    ASSERT_TRUE(ws.open());
    json first = ws.next();
    ASSERT_EQ(type_of(first), "session") << first.dump();
    std::string id = field(first, "id");
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Lines go to the session host and its answers come back.
    EXPECT_EQ(field(ws.next_of("hello"), "drawing"), "plan.dxf");
    // The line break between the members is legal JSON, and the message must still arrive as one
    // command for the prompt below to come.
    ws.send("{\"type\": \"line\",\n \"text\": \"LINE\"}");
    json prompt;
    // Prompts of other kinds may come first and are skipped. The null check ends the loop if the
    // socket closes.
    do
        prompt = ws.next_of("prompt");
    while (!prompt.is_null() && field(prompt, "kind") != "point");
    EXPECT_EQ(field(prompt, "kind"), "point");
    // The session host ends (here: told to); the page hears it and the
    // socket closes.
    ws.send(R"({"type":"shutdown"})");
    // Reading on to the close also checks the order: the last error text has to be the one about
    // the session's end.
    std::vector<std::string> errors = ws.errors_until_closed();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("session ended"), std::string::npos) << errors.back();
    EXPECT_FALSE(ws.open());
}

TEST_F(ServeTest, OpensOnlyDrawingsUnderRoot) {
    Served s(root.path());
    ASSERT_TRUE(s.ok()) << s.line;
    for (std::string bad : {"link-out.dxf", "../x.dxf", "notes.txt", "missing.dxf"}) {
        Socket ws(s, ws_target(s, "&open=" + bad));
        // The upgrade succeeds even for a refused drawing. The refusal comes as an error frame,
        // followed by the close.
        ASSERT_TRUE(ws.open());
        json first = ws.next();
        EXPECT_EQ(type_of(first), "error") << bad << ": " << first.dump();
        EXPECT_TRUE(ws.next().is_null()) << bad;
    }
    Socket ws(s, ws_target(s, "&open=sub/a.dxf"));
    EXPECT_EQ(type_of(ws.next()), "session");
}

TEST_F(ServeTest, ABadFrameClosesThatSocketOnly) {
    Served s(root.path(), {(root / "plan.dxf").string()});
    ASSERT_TRUE(s.ok()) << s.line;
    struct Case {
        std::string what, frame;
        bool binary;
    } cases[] = {
        {"binary", R"({"type":"line","text":"LINE"})", true},
        {"not JSON", "LINE", false},
        {"broken JSON", R"({"type":"line")", false},
        {"an array", R"(["line"])", false},
        {"a number type", R"({"type":3})", false},
        {"no type", R"({"text":"LINE"})", false},
        {"over 1 MB", R"({"type":"line","text":")" + std::string(1 << 20, 'x') + "\"}", false},
    };
    // The binary case carries valid JSON, so only its frame type is wrong. The last case has
    // 1048576 letters and 25 characters around them, 1048601 in all.
    for (const Case& c : cases) {
        Socket bad(s, ws_target(s));
        ASSERT_TRUE(bad.open()) << c.what;
        ASSERT_EQ(type_of(bad.next()), "session") << c.what;
        bad.send(c.frame, c.binary);
        // Called to read up to the close; the error texts themselves are not looked at.
        bad.errors_until_closed();
        EXPECT_FALSE(bad.open()) << c.what;
        if (c.what != "over 1 MB") {
            // 0 stands for a connection that ended without a close frame, which fails here. The
            // oversized frame is held only to the socket closing, not to a code.
            EXPECT_EQ(bad.close_code.value_or(0), 1008) << c.what; // policy error
        }
    }
    // The server goes on serving pages and sockets.
    EXPECT_EQ(get(s, "/", {cookie(s)}).status, 200);
    Socket good(s, ws_target(s));
    EXPECT_EQ(type_of(good.next()), "session");
}

TEST_F(ServeTest, KeepsToMaxSessions) {
    Served s(root.path(), {"--max-sessions", "1", "--grace", "0", (root / "plan.dxf").string()});
    ASSERT_TRUE(s.ok()) << s.line;
    Socket first(s, ws_target(s));
    // Waiting for the session frame makes sure the single place is taken before the second socket
    // asks for it.
    ASSERT_EQ(type_of(first.next()), "session");
    Socket second(s, ws_target(s));
    ASSERT_TRUE(second.open());
    json refused = second.next();
    EXPECT_EQ(type_of(refused), "error");
    EXPECT_NE(field(refused, "text").find("too many sessions"), std::string::npos)
        << refused.dump();
    EXPECT_TRUE(second.next().is_null());
    // Once the first tab is gone and its session has ended, there is room.
    first.close();
    json got;
    // The first session ends at a time the test can't see, so it asks again, up to 200 times with
    // pauses of 50 ms, about 10 s. Each refused socket is gone before the next try.
    for (int attempt = 0; attempt < 200 && type_of(got) != "session"; ++attempt) {
        Socket again(s, ws_target(s));
        got = again.next();
        if (type_of(got) != "session") std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(type_of(got), "session") << got.dump();
}

TEST_F(ServeTest, AReloadFindsItsSession) {
    Served s(root.path(), {(root / "plan.dxf").string()});
    ASSERT_TRUE(s.ok()) << s.line;
    std::string id;
    {
        Socket ws(s, ws_target(s));
        json first = ws.next();
        ASSERT_EQ(type_of(first), "session");
        id = field(first, "id");
        ws.close();
    }
    json again;
    // Held by pointer because each try needs a new Socket and the one that succeeds must outlive
    // the loop.
    std::unique_ptr<Socket> reloaded;
    // The server may not have seen the old socket close yet.
    for (int attempt = 0; attempt < 100; ++attempt) {
        reloaded = std::make_unique<Socket>(s, ws_target(s, "&session=" + id));
        again = reloaded->next();
        if (field(again, "id") == id) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(field(again, "id"), id);
    // The session host was asked to send its state again.
    EXPECT_EQ(type_of(reloaded->next_of("hello")), "hello");
    // An unknown id starts a session of its own.
    Socket other(s, ws_target(s, "&session=0123456789abcdef"));
    json fresh = other.next();
    EXPECT_EQ(type_of(fresh), "session");
    EXPECT_NE(field(fresh, "id"), id);
}

TEST_F(ServeTest, SigtermEndsTheSessionsAndExitsZero) {
    Served s(root.path(), {(root / "plan.dxf").string()});
    ASSERT_TRUE(s.ok()) << s.line;
    Socket ws(s, ws_target(s));
    ASSERT_EQ(type_of(ws.next()), "session");
    // The socket is still open here: a connected page must not hold up the exit. A server that had
    // to be killed would give -1.
    EXPECT_EQ(s.stop(), 0);
    ws.errors_until_closed();
    EXPECT_FALSE(ws.open());
}

TEST_F(ServeTest, ADrawingIsNamedFromTheWorkingFolderOrUnderRoot) {
    // A file of this name in the working folder would be found there, and the test would no longer
    // show that the name is looked up under the root.
    ASSERT_FALSE(fs::exists("sub/a.dxf"));
    Served s(root.path(), {"sub/a.dxf"});
    ASSERT_TRUE(s.ok()) << s.line;
    Socket ws(s, ws_target(s));
    EXPECT_EQ(type_of(ws.next()), "session");
    EXPECT_EQ(type_of(ws.next_of("hello")), "hello");
}

TEST_F(ServeTest, AWrongCommandLineExitsTwo) {
    std::string r = root.path().string();
    std::vector<std::vector<std::string>> cases = {
        {"--port", "http"},
        {"--port", "70000"},
        {"--port"},
        {"--max-sessions", "0"},
        {"--max-upload", "-1"},
        {"--grace", "soon"},
        {"--root", (root / "missing").string()},
        {"--root", (root / "plan.dxf").string()},
        {"--frobnicate"},
        {"--module", (root / "no-such-module.so").string()},
        {"--root", r, (outside / "secret.dxf").string()},
        {"--root", r, (root / "link-out.dxf").string()},
    };
    // Taken by copy because the common arguments are put in front. A case's own --port thus
    // follows the valid one, as in "serve --port 0 --port http".
    for (auto args : cases) {
        args.insert(args.begin(), {"serve", "--port", "0"});
        int out = -1;
        pid_t pid = spawn(args, out);
        ASSERT_GT(pid, 0);
        // A server that accepted the arguments would go on running, be killed after 20 s and give
        // -1, so wrongly starting fails the check too.
        EXPECT_EQ(wait_exit(pid, 20s), 2) << args.back();
        ::close(out);
    }
}

} // namespace
