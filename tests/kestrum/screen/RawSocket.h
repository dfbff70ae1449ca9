// A bare TCP connection to the screen, for the clients a browser never is: one that sends
// its request a byte at a time, one that never finishes, one that streams a body without end.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrum::test {

class RawSocket {
  public:
    explicit RawSocket(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    ~RawSocket() { close(fd_); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // Sends what the socket takes now, at most all of bytes; -1 once the server has closed
    // or reset the connection.
    long SendSome(std::string_view bytes) {
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return static_cast<long>(sent);
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    // Sends all of bytes; false once the server has closed or reset the connection.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    // Reads what has arrived, waiting at most timeout for something; false once the server
    // has closed the connection (what it sent before stays in Received).
    bool Read(std::chrono::milliseconds timeout) {
        if (closed_) return false;
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return true;
        char buffer[4096];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            received_.append(buffer, static_cast<size_t>(got));
            return true;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        closed_ = true;
        return false;
    }
    // Reads until the server closes the connection or timeout has passed; true when closed.
    bool ClosedWithin(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!closed_ && std::chrono::steady_clock::now() < end) {
            Read(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
        }
        return closed_;
    }
    // Looks without waiting and without reading: the server has closed or reset the
    // connection (what it sent and this side never read stays unread).
    bool Hung() const {
        pollfd ready{fd_, POLLRDHUP, 0};
        return poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    // Looks without waiting: the server has not closed the connection.
    bool Open() {
        Read(std::chrono::milliseconds(0));
        return !closed_;
    }

    const std::string& Received() const { return received_; }
    // The port of this end of the connection.
    int LocalPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

  private:
    int fd_;
    bool closed_ = false;
    std::string received_;
};

}  // namespace kestrum::test
