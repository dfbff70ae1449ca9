// The connections the host keeps open between two users of the database: a connection given
// back when its user is done waits here, reset to the state of a newly opened one, for the
// next user of the same settings, which so need not open, prepare and set up one of its own.
// At most one connection is kept. Thread-safe.
#pragma once

#include <memory>
#include <mutex>

#include "kestrum/database/Database.h"

namespace kestrum {

class IdleConnections {
  public:
    IdleConnections();
    ~IdleConnections();
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // The kept connection when it was opened with these settings and is still sound (see
    // DbConnection::StillSound); otherwise a new one, opened as OpenDatabase opens it, which
    // raises DatabaseError when it cannot be opened. A kept connection that does not fit is
    // closed.
    std::unique_ptr<DbConnection> Take(const DatabaseSettings& settings);

    // Takes a connection back from its user, opened with these settings. It is kept when it
    // can be reset for its next user (DbConnection::ResetForReuse), and closed otherwise,
    // also once Close has been called; a connection kept before is closed.
    void Give(std::unique_ptr<DbConnection> connection, DatabaseSettings settings) noexcept;

    // Closes the kept connection, and every connection given back from now on.
    void Close() noexcept;

  private:
    std::mutex mutex_;
    std::unique_ptr<DbConnection> kept_;
    DatabaseSettings keptSettings_;
    bool closed_ = false;
};

}  // namespace kestrum
