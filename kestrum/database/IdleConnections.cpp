// Keeping a connection open between two users.
#include "kestrum/database/IdleConnections.h"

#include <utility>

namespace kestrum {

namespace {

bool SameSettings(const DatabaseSettings& a, const DatabaseSettings& b) {
    return a.connection == b.connection && a.busyTimeoutMs == b.busyTimeoutMs &&
           a.graceMs == b.graceMs;
}

}  // namespace

IdleConnections::IdleConnections() = default;
IdleConnections::~IdleConnections() = default;

std::unique_ptr<DbConnection> IdleConnections::Take(const DatabaseSettings& settings) {
    std::unique_ptr<DbConnection> kept;
    bool fits = false;
    {
        std::lock_guard lock(mutex_);
        kept = std::move(kept_);
        fits = SameSettings(keptSettings_, settings);
    }
    if (kept && fits && kept->StillSound()) return kept;
    // A connection that does not fit is closed before a new one opens.
    kept.reset();
    return OpenDatabase(settings);
}

void IdleConnections::Give(std::unique_ptr<DbConnection> connection,
                           DatabaseSettings settings) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
    }
    if (!connection || !connection->ResetForReuse()) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // The connection kept before goes when this function returns.
    std::swap(kept_, connection);
    keptSettings_ = std::move(settings);
}

void IdleConnections::Close() noexcept {
    std::unique_ptr<DbConnection> kept;
    std::lock_guard lock(mutex_);
    closed_ = true;
    kept = std::move(kept_);
}

}  // namespace kestrum
