// The `brisk serve` server: HTTP for the page and the drawing files, and a
// WebSocket per browser session whose lines it relays to a session host
// process of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brisk::web {

struct ServerOptions {
    std::filesystem::path root;
    std::string bind = "127.0.0.1";
    unsigned short port = 8765;
    int max_sessions = 8;
    std::uint64_t max_upload = 64ull << 20; // bytes
    int grace_seconds = 60;
    // A session host is `program session-host --root ROOT [extra_args...] [DRAWING]`.
    std::string program;
    std::vector<std::string> extra_args;
    // Opened by a new session that names no drawing; may be empty.
    std::filesystem::path drawing;
};

class Server {
  public:
    // Listens at once; throws std::runtime_error with the reason when it
    // cannot (a busy port, an unknown address, a root that is no folder).
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    unsigned short port() const;
    const std::string& token() const;
    // The canonical root.
    const std::filesystem::path& root() const;
    // http://ADDR:PORT/?token=TOKEN
    std::string url() const;

    // Serves until SIGINT or SIGTERM, then shuts every session down. Returns 0.
    int run();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace brisk::web
