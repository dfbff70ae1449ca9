// The bare test connection on Windows: Winsock, started once, and WSAPoll. Windows has no
// POLLRDHUP: a peer that hung up is one whose socket reads as closed (a peek of nothing) or
// reports an error, without taking any of what it sent.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>

#include <stdexcept>

#include "tests/kestrum/screen/RawSocket.h"

namespace kestrum::test {

namespace {

SOCKET Socket(std::intptr_t socket) {
    return static_cast<SOCKET>(socket);
}

SOCKET Connected(int port) {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return INVALID_SOCKET;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Sends without waiting: the socket is switched to non-blocking for the call.
int SendNow(SOCKET s, std::string_view bytes) {
    u_long on = 1, off = 0;
    ioctlsocket(s, FIONBIO, &on);
    const int sent = send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
    const int error = WSAGetLastError();
    ioctlsocket(s, FIONBIO, &off);
    WSASetLastError(error);
    return sent;
}

}  // namespace

RawSocket::RawSocket(int port) : fd_(static_cast<std::intptr_t>(Connected(port))) {
    if (Socket(fd_) == INVALID_SOCKET)
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
}

RawSocket::~RawSocket() {
    closesocket(Socket(fd_));
}

long RawSocket::SendSome(std::string_view bytes) {
    const int sent = SendNow(Socket(fd_), bytes);
    if (sent >= 0) return sent;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool RawSocket::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const int sent = send(Socket(fd_), bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool RawSocket::Read(std::chrono::milliseconds timeout) {
    if (closed_) return false;
    WSAPOLLFD ready{};
    ready.fd = Socket(fd_);
    ready.events = POLLRDNORM;
    if (WSAPoll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[4096];
    const int got = recv(Socket(fd_), buffer, sizeof buffer, 0);
    if (got > 0) {
        received_.append(buffer, static_cast<size_t>(got));
        return true;
    }
    closed_ = true;
    return false;
}

bool RawSocket::Hung() const {
    WSAPOLLFD ready{};
    ready.fd = Socket(fd_);
    ready.events = POLLRDNORM;
    if (WSAPoll(&ready, 1, 0) <= 0) return false;
    if (ready.revents & (POLLHUP | POLLERR)) return true;
    // Readable: either data the server sent (not a hang-up) or the end of the stream.
    u_long on = 1, off = 0;
    ioctlsocket(Socket(fd_), FIONBIO, &on);
    char byte = 0;
    const int peeked = recv(Socket(fd_), &byte, 1, MSG_PEEK);
    const int error = WSAGetLastError();
    ioctlsocket(Socket(fd_), FIONBIO, &off);
    return peeked == 0 || (peeked < 0 && error != WSAEWOULDBLOCK);
}

bool RawSocket::SeesHangUpBehindUnreadData() {
    return false;
}

int RawSocket::LocalPort() const {
    sockaddr_in address{};
    int length = sizeof address;
    getsockname(Socket(fd_), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace kestrum::test
