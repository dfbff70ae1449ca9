// Waiting on a database connection's socket on Windows, with WSAPoll. libpq hands out its
// socket as an int; on Windows that is the SOCKET's value, which fits.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>

#include <algorithm>

#include "kestrum/database/SocketWait.h"

namespace kestrum::database {

SocketWaitResult WaitForSocket(int socket, bool forRead,
                               std::chrono::steady_clock::time_point deadline) {
    if (socket < 0) return SocketWaitResult::Failed;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // WSAPoll takes an int of milliseconds; a longer wait is made in turns.
        const int timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
        WSAPOLLFD entry{};
        entry.fd = static_cast<SOCKET>(socket);
        entry.events = forRead ? POLLRDNORM : POLLWRNORM;
        const int ready = WSAPoll(&entry, 1, timeout);
        if (ready > 0) {
            // A socket the peer closed or that is in error counts as ready: reading it tells why.
            if (entry.revents & POLLNVAL) return SocketWaitResult::Failed;
            return SocketWaitResult::Ready;
        }
        if (ready < 0) {
            if (WSAGetLastError() == WSAEINTR) continue;
            return SocketWaitResult::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) return SocketWaitResult::TimedOut;
    }
}

}  // namespace kestrum::database
