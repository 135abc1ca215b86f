#pragma once

// A tiny HTTP server on the loopback interface for tests that read http URLs: it answers each GET of a
// known path with its status and body, anything else with 404, one connection at a time, on a thread
// of its own until it is destroyed.

#include "LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>

namespace tavelmoor::testing {

class LocalHttpServer {
public:
    struct Page {
        int status = 200;
        std::string body;
    };

    explicit LocalHttpServer(std::map<std::string, Page> pages) : pages_(std::move(pages)) {
        listener_ = listenOnLoopback(8, port_);
        thread_ = std::thread([this] { serve(); });
    }

    ~LocalHttpServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection) {
        const auto requested = requestPathOf(connection);
        if (!requested) {
            return;
        }
        const std::string& path = *requested;
        const auto found = pages_.find(path);
        const Page page = found != pages_.end() ? found->second : Page{404, "no such page"};
        const std::string response = "HTTP/1.1 " + std::to_string(page.status) + " Status\r\nContent-Length: " +
                                     std::to_string(page.body.size()) + "\r\nConnection: close\r\n\r\n" + page.body;
        ::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
    }

    std::map<std::string, Page> pages_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace tavelmoor::testing
