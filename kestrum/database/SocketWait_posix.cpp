// Waiting on a socket with poll, the deadline turned into poll's milliseconds on each round.
#include <poll.h>

#include <cerrno>
#include <climits>

#include "kestrum/database/SocketWait.h"

namespace kestrum::database {

namespace {

// The milliseconds left until the deadline, rounded up so that the wait never ends early,
// and capped at what poll takes.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

SocketWaitResult WaitForSocket(int socket, bool forRead,
                               std::chrono::steady_clock::time_point deadline) {
    if (socket < 0) return SocketWaitResult::Failed;
    const short events = forRead ? POLLIN : POLLOUT;
    for (;;) {
        pollfd entry{socket, events, 0};
        const int timeout = MillisecondsUntil(deadline);
        const int ready = poll(&entry, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return SocketWaitResult::Failed;
        }
        if (ready == 0) {
            // poll may wake a little before a rounded deadline: wait out what is left.
            if (timeout > 0 && std::chrono::steady_clock::now() < deadline) continue;
            return SocketWaitResult::TimedOut;
        }
        if (entry.revents & POLLNVAL) return SocketWaitResult::Failed;
        return SocketWaitResult::Ready;
    }
}

}  // namespace kestrum::database
