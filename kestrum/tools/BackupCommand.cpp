// kestrum-host backup FILE: a consistent copy of the SQLite database through SQLite's online
// backup; a PostgreSQL database is dumped with the server's own tool instead.
#include <ostream>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/database/SqliteBackup.h"
#include "kestrum/tools/Tools.h"

namespace kestrum {

int RunBackup(const Invocation& invocation, std::ostream& out, std::ostream& err) {
    const Settings& settings = invocation.settings;
    if (BackendOf(settings.database) == Backend::Postgres) {
        err << "kestrum-host: backup: the database is the PostgreSQL database "
            << RedactConnection(settings.database)
            << "; back it up with the server's own dump tool, for instance\n"
               "  pg_dump --table=p_qsgx --file=FILE DBNAME\n";
        return kExitError;
    }
    try {
        const BackupReport report =
            BackUpSqliteDatabase(settings.database, invocation.tool.file, settings.busyTimeoutMs,
                                 invocation.tool.force);
        out << "Backed up the SQLite database " << settings.database << " to "
            << invocation.tool.file << ": " << report.pages << " pages";
        if (report.relations >= 0) out << ", " << report.relations << " relations";
        out << ", integrity check ok.\n";
        return kExitDone;
    } catch (const std::exception& error) {
        err << "kestrum-host: backup: " << error.what() << '\n';
        return kExitError;
    }
}

}  // namespace kestrum
