// The relation table p_qsgx: its schema on both backends, the standard kinship relation
// codes (GB/T 4761-2008) it is seeded with, and setting up a database on first use.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kestrum/codes/InputCodes.h"
#include "kestrum/database/Database.h"

namespace kestrum {

struct StandardRelation {
    std::string_view code;
    std::string_view name;  // UTF-8
};

// The 84 relations of GB/T 4761-2008, in code order.
std::span<const StandardRelation> StandardRelations();

// The text as an SQL string literal: enclosed in single quotes, each quote inside doubled.
std::string SqlLiteral(std::string_view text);

// The PostgreSQL advisory lock (transaction-scoped) that serialises the creation of p_qsgx
// and the writers that may create it: set-up and import.
inline constexpr int kRelationTableLock = 4761;

// Whether the connection's database (its current schema on PostgreSQL) holds p_qsgx.
bool RelationTableExists(DbConnection& connection);
// Creates p_qsgx, empty, with the schema of the connection's backend. Raises DatabaseError
// when the table exists or the statement fails.
void CreateRelationTable(DbConnection& connection);

// Whether this login may change the rows of p_qsgx, as the relation window's modify does
// (an UPDATE; adding rows is not asked). PostgreSQL: the login holds UPDATE on the table, false
// while the table is missing. SQLite: SqliteFileWritable. Raises DatabaseError when the question
// itself fails.
bool LoginMayUpdateRelations(DbConnection& connection, const std::string& sqliteFile);

// Whether the SQLite file can be written by this process: the file and its folder, or, for a
// file not made yet, its nearest existing folder.
bool SqliteFileWritable(const std::string& file);

// Whether this login may create p_qsgx in the database: PostgreSQL, CREATE on the current
// schema (false when the search path names no existing schema); SQLite, the file can be
// written.
bool LoginMayCreateRelationTable(DbConnection& connection, const std::string& sqliteFile);

// p_qsgx cannot be used by this login as it stands, and the host is not the one to change
// that. The message is one sentence, in Chinese and in English, that says what the
// administrator does.
class RelationTableUnavailable : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
    ~RelationTableUnavailable() override;
};

// p_qsgx is missing and this login may not create it: the administrator runs initdb as the
// table's owner, then grants the rights.
class RelationTableMissing : public RelationTableUnavailable {
  public:
    RelationTableMissing();
    ~RelationTableMissing() override;
};

// p_qsgx is there but this login may not read it (PostgreSQL): the grants are still to come.
class RelationTableNotGranted : public RelationTableUnavailable {
  public:
    RelationTableNotGranted();
    ~RelationTableNotGranted() override;
};

struct SetupReport {
    std::string database;       // where, for messages (a password hidden)
    bool createdFile = false;   // an SQLite file that did not exist before
    bool createdTable = false;  // the table was created and seeded now
    int relations = 0;          // rows in the table afterwards
};

// Makes sure the database holds p_qsgx: when the table is missing it is created and seeded
// with the standard relations and their codes (the first 5 bytes of the pinyin and wubi
// codes), in one transaction. An existing table is left as it is. The folder of a new SQLite
// file is created. A login that may not create the missing table does not try: that raises
// RelationTableMissing; one that may not read the table raises RelationTableNotGranted.
// Raises DatabaseError when the database fails.
SetupReport SetUpDatabase(const DatabaseSettings& settings, const InputCodes& codes);

}  // namespace kestrum
