// A consistent copy of an SQLite database file through SQLite's online backup, taken while
// other connections go on reading and writing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrum {

struct BackupReport {
    int64_t pages = 0;      // pages copied
    int64_t relations = 0;  // rows of p_qsgx in the copy; -1 when the copy has no such table
};

// Copies the database at `source` into `target`. The copy is one read transaction of the
// source, so it holds exactly the commits made before it began; in WAL mode writers are not
// held up meanwhile. It is written under a temporary name beside `target`, checked with
// PRAGMA integrity_check and then renamed onto `target`: `target` is either the complete,
// checked copy or left as it was. A file already at `target` is replaced only when `replace`
// says so; otherwise it is refused, before the copy and again, atomically, at the rename.
// Raises DatabaseError when the source cannot be opened or read, when `target` is the source
// itself, when `target` exists and may not be replaced, when its folder does not exist (naming
// that folder), or when the copy cannot be written or fails its check.
BackupReport BackUpSqliteDatabase(const std::string& source, const std::filesystem::path& target,
                                  int busyTimeoutMs, bool replace = false);

}  // namespace kestrum
