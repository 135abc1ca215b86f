#pragma once

// An HTTP server on the loopback interface whose answers take their time, for tests of reads that must
// not wait on a server: each connection is served on a thread of its own, and a path can answer at once,
// hold its answer until the test releases it, send its body one byte at a time, or send a body of a
// given size without announcing its length. It counts the requests that arrived and the connections
// that the client closed before its answer was complete.

#include "LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavelmoor::testing {

class SlowHttpServer {
public:
    enum class Pace {
        atOnce,   // the whole answer at once
        held,     // nothing until release(), then the whole answer
        dripping, // announces the body's length, then sends one byte every 100 ms
        unsized,  // the body without a length, ended by closing the connection
    };
    struct Route {
        Pace pace = Pace::atOnce;
        std::string body;
    };

    explicit SlowHttpServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
        listener_ = listenOnLoopback(64, port_);
        acceptor_ = std::thread([this] { acceptAll(); });
    }

    ~SlowHttpServer() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (std::thread& connection : connections_) {
            connection.join();
        }
    }

    SlowHttpServer(const SlowHttpServer&) = delete;
    SlowHttpServer& operator=(const SlowHttpServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Answers every held request, now and from now on.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    // How many requests of `path` have arrived so far.
    int arrived(const std::string& path) const {
        const std::lock_guard lock(mutex_);
        const auto found = arrived_.find(path);
        return found != arrived_.end() ? found->second : 0;
    }

    // How many connections the client closed before their answer was complete.
    int abandoned() const {
        const std::lock_guard lock(mutex_);
        return abandoned_;
    }

private:
    void acceptAll() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                if (connection >= 0) {
                    ::close(connection);
                }
                return;
            }
            if (connection >= 0) {
                connections_.emplace_back([this, connection] {
                    serve(connection);
                    ::close(connection);
                });
            }
        }
    }

    void serve(int connection) {
        const auto requested = requestPathOf(connection);
        if (!requested) {
            return;
        }
        const std::string& path = *requested;
        {
            const std::lock_guard lock(mutex_);
            ++arrived_[path];
        }
        changed_.notify_all();
        const auto found = routes_.find(path);
        if (found == routes_.end()) {
            send(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const Route& route = found->second;
        const std::string sized = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(route.body.size()) +
                                  "\r\nConnection: close\r\n\r\n";
        bool complete = true;
        switch (route.pace) {
        case Pace::atOnce:
            complete = send(connection, sized + route.body);
            break;
        case Pace::held:
            complete = waitForRelease(connection) && send(connection, sized + route.body);
            break;
        case Pace::dripping:
            complete = send(connection, sized);
            for (std::size_t sent = 0; complete && sent < route.body.size(); ++sent) {
                complete = !pause(connection, std::chrono::milliseconds(100)) &&
                           send(connection, route.body.substr(sent, 1));
            }
            break;
        case Pace::unsized:
            complete = send(connection, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            for (std::size_t sent = 0; complete && sent < route.body.size(); sent += 16384) {
                complete = send(connection, route.body.substr(sent, 16384));
            }
            break;
        }
        if (!complete) {
            const std::lock_guard lock(mutex_);
            ++abandoned_;
        }
    }

    // Whether the client closed `connection`, waiting for at most `span` (or until the server stops).
    bool pause(int connection, std::chrono::milliseconds span) {
        std::unique_lock lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + span;
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
            lock.unlock();
            const bool closed = clientClosed(connection, 20);
            lock.lock();
            if (closed) {
                return true;
            }
        }
        return stopping_;
    }

    // Waits until release() or the client closes the connection; whether the answer may go.
    bool waitForRelease(int connection) {
        std::unique_lock lock(mutex_);
        while (!released_ && !stopping_) {
            lock.unlock();
            const bool closed = clientClosed(connection, 20);
            lock.lock();
            if (closed) {
                return false;
            }
        }
        return !stopping_;
    }

    static bool clientClosed(int connection, int waitMs) {
        pollfd watched{connection, POLLIN, 0};
        if (::poll(&watched, 1, waitMs) <= 0) {
            return false;
        }
        char byte = 0;
        return ::recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

    static bool send(int connection, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }

    std::map<std::string, Route> routes_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool released_ = false;
    std::map<std::string, int> arrived_;
    int abandoned_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

} // namespace tavelmoor::testing
