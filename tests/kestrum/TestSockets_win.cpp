// Test sockets on Windows: a pair is a TCP connection accepted on a listening socket of
// 127.0.0.1, whose port the system picks.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>

#include "tests/kestrum/TestSockets.h"

namespace kestrum::test {

namespace {

bool WinsockStarted() {
    // Winsock is started on the first call only, and the result, a failure too, is kept for the
    // rest of the process.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

bool MakeSocketPair(int ends[2]) {
    if (!WinsockStarted()) return false;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return false;
    // The port stays zero, which lets bind pick a free one; getsockname then writes the chosen
    // port into this same address for connect to use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    // The order matters and the first failure ends the chain. Connect can come before accept on
    // one thread because the listening socket's queue completes the connection by itself.
    const bool made = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      listen(listener, 1) == 0 &&
                      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                      (client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) != INVALID_SOCKET &&
                      connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      (server = accept(listener, nullptr, nullptr)) != INVALID_SOCKET;
    // The listener is needed only for the one accept; closing it leaves the accepted connection
    // open.
    closesocket(listener);
    if (!made) {
        // Accept is the last step, so after a failure only the client can be open.
        if (client != INVALID_SOCKET) closesocket(client);
        return false;
    }
    ends[0] = static_cast<int>(server);
    ends[1] = static_cast<int>(client);
    return true;
}

// SOCKET_ERROR is -1, so a failed send already gives the value the header promises.
long WriteSocket(int socket, const char* bytes, size_t size) {
    return send(static_cast<SOCKET>(socket), bytes, static_cast<int>(size), 0);
}

void CloseSocket(int socket) {
    closesocket(static_cast<SOCKET>(socket));
}

}  // namespace kestrum::test
