// Creating and seeding the relation table.
#include "kestrum/database/RelationTable.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/database/HistoryTable.h"
#include "kestrum/system/Files.h"
#include "platform/dataset/DataPacket.h"

namespace kestrum {

namespace {

constexpr StandardRelation kStandardRelations[] = {
    {"01", "本人"},
    {"02", "户主"},
    {"10", "配偶"},
    {"11", "夫"},
    {"12", "妻"},
    {"20", "子"},
    {"21", "独生子"},
    {"22", "长子"},
    {"23", "次子"},
    {"24", "三子"},
    {"25", "四子"},
    {"26", "五子"},
    {"27", "养子或继子"},
    {"28", "女婿"},
    {"29", "其他儿子"},
    {"30", "女"},
    {"31", "独生女"},
    {"32", "长女"},
    {"33", "次女"},
    {"34", "三女"},
    {"35", "四女"},
    {"36", "五女"},
    {"37", "养女或继女"},
    {"38", "儿媳"},
    {"39", "其他女儿"},
    {"40", "孙子、孙女或外孙子、外孙女"},
    {"41", "孙子"},
    {"42", "孙女"},
    {"43", "外孙子"},
    {"44", "外孙女"},
    {"45", "孙媳妇或外孙媳妇"},
    {"46", "孙女婿或外孙女婿"},
    {"47", "曾孙子或外曾孙子"},
    {"48", "曾孙女或外曾孙女"},
    {"49", "其他孙子、孙女或外孙子、外孙女"},
    {"50", "父母"},
    {"51", "父亲"},
    {"52", "母亲"},
    {"53", "公公"},
    {"54", "婆婆"},
    {"55", "岳父"},
    {"56", "岳母"},
    {"57", "继父或养父"},
    {"58", "继母或养母"},
    {"59", "其他父母关系"},
    {"60", "祖父母或外祖父母"},
    {"61", "祖父"},
    {"62", "祖母"},
    {"63", "外祖父"},
    {"64", "外祖母"},
    {"65", "配偶的祖父母或外祖父母"},
    {"66", "曾祖父"},
    {"67", "曾祖母"},
    {"68", "配偶的曾祖父母或外曾祖父母"},
    {"69", "其他祖父母或外祖父母"},
    {"70", "兄弟姐妹"},
    {"71", "兄"},
    {"72", "嫂"},
    {"73", "弟"},
    {"74", "弟媳"},
    {"75", "姐姐"},
    {"76", "姐夫"},
    {"77", "妹妹"},
    {"78", "妹夫"},
    {"79", "其他兄弟姐妹"},
    {"80", "其他"},
    {"81", "伯父"},
    {"82", "伯母"},
    {"83", "叔父"},
    {"84", "婶母"},
    {"85", "舅父"},
    {"86", "舅母"},
    {"87", "姨夫"},
    {"88", "姨母"},
    {"89", "姑父"},
    {"90", "姑母"},
    {"91", "堂兄弟、堂姐妹"},
    {"92", "表兄弟、表姐妹"},
    {"93", "侄子"},
    {"94", "侄女"},
    {"95", "外甥"},
    {"96", "外甥女"},
    {"97", "其他亲属"},
    {"99", "非亲属"},
};

// The column widths are those of the module's edits. PostgreSQL's varchar enforces them;
// SQLite does not, so its table checks them (length counts characters in both).
constexpr const char* kSqliteSchema =
    "CREATE TABLE p_qsgx ("
    "relationcode varchar(6) NOT NULL PRIMARY KEY CHECK (length(relationcode) BETWEEN 1 AND 6), "
    "relationname varchar(40) NOT NULL CHECK (length(relationname) <= 40), "
    "spell varchar(5) CHECK (length(spell) <= 5), "
    "fivestrokes varchar(5) CHECK (length(fivestrokes) <= 5))";
constexpr const char* kPostgresSchema =
    "CREATE TABLE p_qsgx ("
    "relationcode varchar(6) NOT NULL PRIMARY KEY CHECK (length(relationcode) >= 1), "
    "relationname varchar(40) NOT NULL, "
    "spell varchar(5), "
    "fivestrokes varchar(5))";

constexpr size_t kCodeWidth = 5;

int64_t ScalarInteger(DbConnection& connection, std::string_view sql) {
    const plat::Variant packet = connection.Query(sql);
    const plat::DataPacket rows(packet.ShareByteArray());
    if (rows.RowCount() != 1 || rows.Fields().size() != 1) {
        throw DatabaseError("expected one value from: " + std::string(sql));
    }
    const plat::DataPacket::Cell& cell = rows.At(0, 0);
    if (cell.tag == plat::DataPacket::Tag::Integer) return rows.Integer(cell);
    if (cell.tag == plat::DataPacket::Tag::Text) return std::stoll(std::string(rows.Text(cell)));
    return 0;
}

// Whether a path can be written by this process; for one that does not exist, whether its
// nearest existing folder can.
bool Writable(std::filesystem::path path) {
    std::error_code error;
    while (!path.empty() && !std::filesystem::exists(path, error)) {
        if (path == path.parent_path()) return false;
        path = path.parent_path();
    }
    return !path.empty() && system::Writable(path);
}

constexpr const char* kMissingTableSentence =
    "数据表 p_qsgx 不存在，本登录也无权创建它：请管理员以该表所有者的身份运行 "
    "kestrum-host initdb，再为各登录授权。 / The table p_qsgx is missing and this login may "
    "not create it: the administrator runs kestrum-host initdb as the table's owner, then "
    "grants the clerks their rights (docs/several-clerks.md).";

constexpr const char* kNotGrantedSentence =
    "数据表 p_qsgx 已存在，但本登录无权读取它：请管理员为各登录授权。 / The table p_qsgx "
    "exists but this login may not read it: the administrator grants the clerks their rights "
    "(docs/several-clerks.md).";

// Whether this login may read p_qsgx; SQLite has no grants.
bool LoginMayReadRelations(DbConnection& connection) {
    if (connection.Kind() == Backend::Sqlite) return true;
    return ScalarInteger(connection,
                         "SELECT CASE WHEN has_table_privilege(to_regclass('p_qsgx'), 'SELECT') "
                         "THEN 1 ELSE 0 END") == 1;
}

}  // namespace

bool SqliteFileWritable(const std::string& file) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(file, error);
    if (error) return false;
    return Writable(path) && Writable(path.parent_path());
}

RelationTableUnavailable::~RelationTableUnavailable() = default;

RelationTableMissing::RelationTableMissing() : RelationTableUnavailable(kMissingTableSentence) {}

RelationTableMissing::~RelationTableMissing() = default;

RelationTableNotGranted::RelationTableNotGranted()
    : RelationTableUnavailable(kNotGrantedSentence) {}

RelationTableNotGranted::~RelationTableNotGranted() = default;

bool LoginMayUpdateRelations(DbConnection& connection, const std::string& sqliteFile) {
    if (connection.Kind() == Backend::Sqlite) return SqliteFileWritable(sqliteFile);
    // The oid form answers null for a table that is not there, where the name form raises.
    return ScalarInteger(connection,
                         "SELECT CASE WHEN has_table_privilege(to_regclass('p_qsgx'), 'UPDATE') "
                         "THEN 1 ELSE 0 END") == 1;
}

bool LoginMayCreateRelationTable(DbConnection& connection, const std::string& sqliteFile) {
    if (connection.Kind() == Backend::Sqlite) return SqliteFileWritable(sqliteFile);
    return ScalarInteger(connection,
                         "SELECT CASE WHEN current_schema() IS NOT NULL AND "
                         "has_schema_privilege(current_schema(), 'CREATE') THEN 1 ELSE 0 END") == 1;
}

bool RelationTableExists(DbConnection& connection) {
    if (connection.Kind() == Backend::Sqlite) {
        return ScalarInteger(
                   connection,
                   "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'p_qsgx'") >
               0;
    }
    // The catalogue, not information_schema: that lists only the tables this login holds some
    // right on, and a table the administrator made but has not granted yet is there all the
    // same.
    return ScalarInteger(connection,
                         "SELECT count(*) FROM pg_catalog.pg_class c "
                         "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                         "WHERE n.nspname = current_schema() AND c.relname = 'p_qsgx' "
                         "AND c.relkind IN ('r', 'p')") > 0;
}

void CreateRelationTable(DbConnection& connection) {
    connection.Execute(connection.Kind() == Backend::Sqlite ? kSqliteSchema : kPostgresSchema);
}

namespace {

void CreateAndSeed(DbConnection& connection, const InputCodes& codes) {
    CreateRelationTable(connection);
    for (const StandardRelation& relation : kStandardRelations) {
        const std::string spell = codes.Pinyin(relation.name).substr(0, kCodeWidth);
        const std::string fivestrokes = codes.Wubi(relation.name).substr(0, kCodeWidth);
        connection.Execute(
            "INSERT INTO p_qsgx (relationcode, relationname, spell, fivestrokes) VALUES (" +
            SqlLiteral(relation.code) + ", " + SqlLiteral(relation.name) + ", " +
            SqlLiteral(spell) + ", " + SqlLiteral(fivestrokes) + ")");
    }
    // The history starts after the seed: the standard rows are its starting point, not 84
    // changes anyone made.
    EnableHistory(connection);
}

}  // namespace

std::span<const StandardRelation> StandardRelations() {
    return kStandardRelations;
}

std::string SqlLiteral(std::string_view text) {
    std::string literal = "'";
    for (char c : text) {
        literal.push_back(c);
        if (c == '\'') literal.push_back('\'');
    }
    literal.push_back('\'');
    return literal;
}

SetupReport SetUpDatabase(const DatabaseSettings& settings, const InputCodes& codes) {
    SetupReport report;
    const bool sqlite = BackendOf(settings.connection) == Backend::Sqlite;
    if (sqlite && !settings.connection.empty()) {
        const std::filesystem::path file = system::PathFromUtf8(settings.connection);
        report.createdFile = !std::filesystem::exists(file);
        // The folders and the file made now are the user's alone (0700, 0600; SQLite gives its
        // journal and WAL the file's mode); those a site made keep their modes.
        std::vector<std::filesystem::path> missing;
        for (auto p = file.parent_path(); report.createdFile && !p.empty() &&
                                          !std::filesystem::exists(p) && p != p.parent_path();
             p = p.parent_path())
            missing.push_back(p);
        for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
            std::error_code error;
            system::MakePrivateFolder(*p, error);
            if (error) {
                throw DatabaseError("cannot create the folder " + p->string() +
                                    " of the SQLite database: " + error.message());
            }
        }
        // A file that came meanwhile, or one that cannot be made, is SQLite's to open or refuse.
        std::error_code ignored;
        if (report.createdFile) system::CreatePrivateFile(file, ignored);
    }
    std::unique_ptr<DbConnection> connection = OpenDatabase(settings, OpenMode::CreateIfMissing);
    report.database = connection->Describe();
    // One transaction: two hosts starting at once do not both seed. SQLite's BEGIN IMMEDIATE
    // serialises them; on PostgreSQL an advisory lock does.
    connection->Begin();
    try {
        if (connection->Kind() == Backend::Postgres) {
            connection->Execute("SELECT pg_advisory_xact_lock(" +
                                std::to_string(kRelationTableLock) + ")");
        }
        if (!RelationTableExists(*connection)) {
            if (!LoginMayCreateRelationTable(*connection, settings.connection))
                throw RelationTableMissing();
            CreateAndSeed(*connection, codes);
            report.createdTable = true;
        } else if (!LoginMayReadRelations(*connection)) {
            throw RelationTableNotGranted();
        }
        report.relations =
            static_cast<int>(ScalarInteger(*connection, "SELECT count(*) FROM p_qsgx"));
        connection->Commit();
    } catch (...) {
        connection->RollbackAfterFailure();
        throw;
    }
    return report;
}

}  // namespace kestrum
