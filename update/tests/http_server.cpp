#include "update/tests/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace quillon::update::testing {

namespace {

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

TestHttpServer::TestHttpServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    stop_ = true;
    acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(lock_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

std::string TestHttpServer::Address(const std::string& path) const {
    return "127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::Set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> g(lock_);
    routes_[path] = std::move(route);
}

void TestHttpServer::Remove(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    routes_.erase(path);
}

std::vector<std::string> TestHttpServer::Requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

int TestHttpServer::CountOf(const std::string& path) const {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& r : requests_) n += r == path;
    return n;
}

void TestHttpServer::AcceptLoop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(lock_);
        workers_.emplace_back([this, fd] {
            Serve(fd);
            ::close(fd);
        });
    }
}

void TestHttpServer::Serve(int fd) {
    std::string request;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (stop_ || std::chrono::steady_clock::now() > deadline) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[1024];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t sp1 = request.find(' ');
    std::size_t sp2 = request.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    Route route{"", 404};
    {
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back(path);
        if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    if (route.behaviour == Behaviour::NeverAnswer) {
        // Holds the connection open without a byte until the client gives up.
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buf[256];
                if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
            }
        }
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + Reason(route.status) +
        "\r\nContent-Length: " + std::to_string(route.body.size()) +
        "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    if (!SendAll(fd, head.data(), head.size())) return;
    const std::string& body = route.body;
    switch (route.behaviour) {
        case Behaviour::Normal: SendAll(fd, body.data(), body.size()); break;
        case Behaviour::CutShort: SendAll(fd, body.data(), body.size() / 2); break;
        case Behaviour::Slow:
            for (std::size_t at = 0; at < body.size() && !stop_; at += 256) {
                if (!SendAll(fd, body.data() + at, std::min<std::size_t>(256, body.size() - at))) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(route.chunkDelayMs));
            }
            break;
        case Behaviour::NeverAnswer: break;
    }
    ::shutdown(fd, SHUT_WR);
}

std::string ClosedAddress() {
    auto gone = std::make_unique<TestHttpServer>();
    std::string address = gone->Address();
    gone.reset();
    return address;
}

}  // namespace quillon::update::testing
