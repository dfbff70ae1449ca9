// Reading the history's records, and the times of its listing.
#include "kestrum/tools/HistoryRecords.h"

#include <ctime>

#include "kestrum/database/RelationTable.h"
#include "kestrum/system/Clock.h"
#include "kestrum/tools/RelationRows.h"
#include "platform/dataset/DataPacket.h"

namespace kestrum {

namespace {

// An SQL NULL stays nullopt, so an absent import_id or undoes is never confused with the number 0.
std::optional<int64_t> NumberOf(const plat::DataPacket& rows, size_t row, size_t field) {
    const std::optional<std::string> text = PacketText(rows, row, field);
    if (!text) return std::nullopt;
    return std::stoll(*text);
}

}  // namespace

// The after code wins, so a record that changes a code from 01 to 02 is about 02; a delete has
// only the before code. One of the two must be set, which ReadHistory ensures for the records it
// returns.
const std::string& HistoryRecord::Code() const {
    return after[0] ? *after[0] : *before[0];
}

// The condition goes into the SQL text as it stands, so any value in it must already be quoted, as
// AboutCode and SinceTime do with SqlLiteral.
std::vector<HistoryRecord> ReadHistory(DbConnection& connection, const std::string& condition) {
    // Each value as text, and the time in one form on both backends.
    const std::string at = connection.Kind() == Backend::Postgres
                               ? "to_char(at AT TIME ZONE 'UTC', "
                                 "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"
                               : "at";
    // The loop below reads the columns by position, 0 for id to 14 for undoes, so a column added
    // or moved here shifts those numbers too.
    const std::string sql =
        "SELECT CAST(id AS text), " + at +
        ", operation, relationcode_before, relationname_before, spell_before, "
        "fivestrokes_before, relationcode_after, relationname_after, spell_after, "
        "fivestrokes_after, who, program, CAST(import_id AS text), CAST(undoes AS text) "
        "FROM kestrum_history" +
        (condition.empty() ? std::string() : " WHERE " + condition) + " ORDER BY id";
    const plat::Variant packet = connection.Query(sql);
    const plat::DataPacket rows(packet.ShareByteArray());
    std::vector<HistoryRecord> records;
    records.reserve(rows.RowCount());
    for (size_t r = 0; r < rows.RowCount(); ++r) {
        HistoryRecord record;
        record.id = NumberOf(rows, r, 0).value_or(0);
        record.at = PacketText(rows, r, 1).value_or("");
        record.operation = PacketText(rows, r, 2).value_or("");
        for (size_t k = 0; k < 4; ++k) {
            // The four before values are columns 3 to 6 and the after values 7 to 10: for k = 2,
            // spell comes from 5 and 9.
            record.before[k] = PacketText(rows, r, 3 + k);
            record.after[k] = PacketText(rows, r, 7 + k);
        }
        record.who = PacketText(rows, r, 11);
        record.program = PacketText(rows, r, 12);
        record.importId = NumberOf(rows, r, 13);
        record.undoes = NumberOf(rows, r, 14);
        // A record names at least one code; one that names none (written by hand) is skipped
        // rather than read as a row of no code.
        if (!record.before[0] && !record.after[0]) continue;
        records.push_back(std::move(record));
    }
    return records;
}

// Both columns are compared, so a change of code is found under the old code and the new one.
std::string AboutCode(DbConnection&, const std::string& code) {
    const std::string literal = SqlLiteral(code);
    return "(relationcode_before = " + literal + " OR relationcode_after = " + literal + ")";
}

std::optional<std::string> StoredTime(const std::string& text) {
    std::string rest = text;
    bool utc = false;
    if (!rest.empty() && (rest.back() == 'Z' || rest.back() == 'z')) {
        utc = true;
        rest.pop_back();
    }
    std::tm tm{};
    const char* end = nullptr;
    // A form counts only if it uses up the whole text: "2026-12-25 08:30" fails the first three
    // and matches the fourth.
    for (const char* form : {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M",
                             "%Y-%m-%d %H:%M", "%Y-%m-%d"}) {
        // Cleared for each form, so that fields filled by a failed attempt do not leak into the
        // next.
        tm = std::tm{};
        end = system::ParseTime(rest.c_str(), form, &tm);
        if (end && *end == '\0') break;
        end = nullptr;
    }
    if (!end) return std::nullopt;
    std::time_t when = 0;
    if (utc) {
        when = system::FromUtc(&tm);
    } else {
        // A negative value lets mktime work out whether daylight saving time applies on that date.
        tm.tm_isdst = -1;
        when = std::mktime(&tm);
    }
    if (when == -1) return std::nullopt;
    const std::tm out = system::UtcTime(when);
    char buffer[32];
    // The input has whole seconds only; the fixed .000 gives the result the form of the stored
    // times, which SinceTime compares as text on SQLite.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &out);
    return std::string(buffer);
}

// Parsing stops after the seconds, so 04:50:01.123Z is read as 04:50:01 UTC before the shift to
// local time. Text that does not parse is returned unchanged.
std::string LocalTime(const std::string& stored) {
    std::tm tm{};
    const char* end = system::ParseTime(stored.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (!end) return stored;
    const std::time_t when = system::FromUtc(&tm);
    const std::tm local = system::LocalTime(when);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::string SinceTime(DbConnection& connection, const std::string& stored) {
    // SQLite keeps the time as text of one fixed form, which sorts as the time does.
    if (connection.Kind() == Backend::Sqlite) return "at >= " + SqlLiteral(stored);
    return "at >= CAST(" + SqlLiteral(stored) + " AS timestamptz)";
}

}  // namespace kestrum
