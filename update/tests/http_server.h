#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the downloader's tests: it serves
// files from a table, answers 404 for everything else, and can answer slowly,
// cut a body short or never answer at all.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon::update::testing {

enum class Behaviour { Normal, Slow, CutShort, NeverAnswer };

struct Route {
    std::string body;
    int status = 200;
    Behaviour behaviour = Behaviour::Normal;
    int chunkDelayMs = 5;  // Slow: pause between chunks of 256 bytes
};

class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    // An update address served here: "127.0.0.1:PORT" + path.
    std::string Address(const std::string& path = "/app/") const;

    void Set(const std::string& path, Route route);
    void Set(const std::string& path, const std::string& body) { Set(path, Route{body}); }
    void Remove(const std::string& path);
    // The paths asked for, in order.
    std::vector<std::string> Requests() const;
    int CountOf(const std::string& path) const;

private:
    void AcceptLoop();
    void Serve(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::map<std::string, Route> routes_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
};

// An update address where nothing listens: a server's port after it has gone.
std::string ClosedAddress();

}  // namespace quillon::update::testing
