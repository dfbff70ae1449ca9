// The bare test connection on Linux: BSD sockets, poll, and POLLRDHUP for a peer that hung up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/kestrum/screen/RawSocket.h"

namespace kestrum::test {

namespace {

int Fd(std::intptr_t socket) {
    return static_cast<int>(socket);
}

}  // namespace

// A failed socket call leaves -1 in fd_, which keeps its sign in the wider type, so the check
// below sees it before connect is tried.
RawSocket::RawSocket(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(Fd(fd_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        if (fd_ >= 0) close(Fd(fd_));
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
}

RawSocket::~RawSocket() {
    close(Fd(fd_));
}

long RawSocket::SendSome(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the test process.
    const ssize_t sent = send(Fd(fd_), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<long>(sent);
    // A full send buffer counts as 0 bytes taken, not as a lost connection.
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

bool RawSocket::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_DONTWAIT this blocks while the buffer is full; a partial send is cut off the
        // front and the loop goes on with the rest.
        const ssize_t sent = send(Fd(fd_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool RawSocket::Read(std::chrono::milliseconds timeout) {
    if (closed_) return false;
    pollfd ready{Fd(fd_), POLLIN, 0};
    // Nothing within the timeout still returns true, since the connection is not known to be
    // closed.
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[4096];
    // Takes at most 4096 bytes a call, so a longer answer needs several calls.
    const ssize_t got = recv(Fd(fd_), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
        received_.append(buffer, static_cast<size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Reached at the end of the stream (0) or on an error such as a reset; from then on Read
    // returns false at once.
    closed_ = true;
    return false;
}

bool RawSocket::Hung() const {
    // POLLIN is not asked for, so unread data alone does not count; poll reports POLLHUP and
    // POLLERR unasked.
    pollfd ready{Fd(fd_), POLLRDHUP, 0};
    return poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool RawSocket::SeesHangUpBehindUnreadData() {
    return true;
}

int RawSocket::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // The socket was never bound, so the system chose its port during connect.
    getsockname(Fd(fd_), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace kestrum::test
