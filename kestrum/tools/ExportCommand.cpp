// kestrum-host export [FILE]: the relations ordered by code as CSV, to the file (written
// whole or not at all) or to standard output.
#include <ostream>
#include <system_error>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/tools/OutputFile.h"
#include "kestrum/tools/RelationCsv.h"
#include "kestrum/tools/Tools.h"

namespace kestrum {

namespace {

bool ToStandardOutput(const std::string& file) {
    return file.empty() || file == "-";
}

// Refuses a target that is the SQLite database itself or one of its companion files.
void CheckNotTheDatabase(const Settings& settings, const std::filesystem::path& target) {
    if (BackendOf(settings.database) != Backend::Sqlite) return;
    std::error_code error;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (std::filesystem::equivalent(settings.database + suffix, target, error)) {
            throw std::runtime_error(target.string() +
                                     " is the database itself; name another file");
        }
    }
}

}  // namespace

int RunExport(const Invocation& invocation, std::ostream& out, std::ostream& err) {
    try {
        const std::string& file = invocation.tool.file;
        if (!ToStandardOutput(file)) CheckNotTheDatabase(invocation.settings, file);
        std::unique_ptr<DbConnection> connection = OpenRelationDatabase(invocation.settings);
        const std::vector<StoredRelation> relations = ReadRelations(*connection);
        const std::string csv = RelationsCsv(relations);
        if (ToStandardOutput(file)) {
            out << csv << std::flush;
            if (!out) throw std::runtime_error("cannot write to standard output");
            return kExitDone;
        }
        WriteFileWhole(file, csv);
        out << "Exported " << relations.size() << " relations from the " << connection->Describe()
            << " to " << file << ".\n";
        return kExitDone;
    } catch (const std::exception& error) {
        err << "kestrum-host: export: " << error.what() << '\n';
        return kExitError;
    }
}

}  // namespace kestrum
