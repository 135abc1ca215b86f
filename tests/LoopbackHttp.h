#pragma once

// What the tests' loopback HTTP servers share: a listening socket on a free port of the loopback
// interface, and the path of the request that a connection sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace tavelmoor::testing {

// A socket listening on 127.0.0.1 at a port that the system picks; the port is written to `port`.
inline int listenOnLoopback(int backlog, int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, backlog);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// Reads the request's head from the connection and gives its path; none when the client closed first.
inline std::optional<std::string> requestPathOf(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return std::nullopt;
        }
        request.append(buffer, static_cast<std::size_t>(count));
    }
    const auto pathStart = request.find(' ') + 1;
    return request.substr(pathStart, request.find(' ', pathStart) - pathStart);
}

} // namespace tavelmoor::testing
