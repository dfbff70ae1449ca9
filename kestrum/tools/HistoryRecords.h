// The records of the dictionary's history (kestrum_history, HistoryTable.h) as the history
// and undo-import commands read them, and the times they are listed and selected by.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrum/database/Database.h"

namespace kestrum {

struct HistoryRecord {
    int64_t id = 0;
    std::string at;         // UTC, 2026-12-25T04:50:01.123Z
    std::string operation;  // insert, update or delete
    // relationcode, relationname, spell, fivestrokes; all empty for an insert's before and a
    // delete's after.
    std::array<std::optional<std::string>, 4> before;
    std::array<std::optional<std::string>, 4> after;
    std::optional<std::string> who;  // unknown for another program on SQLite
    std::optional<std::string> program;
    std::optional<int64_t> importId;
    std::optional<int64_t> undoes;

    // The code the record is about: after a change, or the removed row's.
    const std::string& Code() const;
};

// The records that satisfy the SQL condition on kestrum_history's columns (empty: all), by id.
std::vector<HistoryRecord> ReadHistory(DbConnection& connection, const std::string& condition);

// The condition "the record is about this code", for ReadHistory.
std::string AboutCode(DbConnection& connection, const std::string& code);

// The time as the history stores it (UTC, ISO 8601 with milliseconds and Z) from a time the
// user gave: 2026-12-25, 2026-12-25T08:30, 2026-12-25 08:30:15, in local time, or UTC with a
// final Z. Nothing when it is none of these.
std::optional<std::string> StoredTime(const std::string& text);
// A stored time as the user reads it: local time, to the second.
std::string LocalTime(const std::string& stored);

// The condition "the record is from this stored time on", for ReadHistory.
std::string SinceTime(DbConnection& connection, const std::string& stored);

}  // namespace kestrum
