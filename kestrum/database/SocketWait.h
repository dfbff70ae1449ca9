// Waiting on a database connection's socket with a deadline: the one call the PostgreSQL
// backend needs from the operating system to bound a wait for the server. Each platform has
// its own file (SocketWait_posix.cpp over poll).
#pragma once

#include <chrono>

namespace kestrum::database {

enum class SocketWaitResult { Ready, TimedOut, Failed };

// Waits until the socket can be read (forRead) or written (!forRead), or the deadline passes.
// A socket that the peer closed or that is in error counts as ready: reading it tells why.
// A deadline already passed still looks once without waiting. Interrupted waits are
// resumed; Failed means the wait itself could not be made (an invalid socket).
SocketWaitResult WaitForSocket(int socket, bool forRead,
                               std::chrono::steady_clock::time_point deadline);

}  // namespace kestrum::database
