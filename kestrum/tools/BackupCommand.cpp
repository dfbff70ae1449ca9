// kestrum-host backup FILE: a consistent copy of the SQLite database through SQLite's online
// backup; a PostgreSQL database is dumped with the server's own tool instead.
#include <filesystem>
#include <optional>
#include <ostream>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/database/SqliteBackup.h"
#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/Tools.h"

namespace kestrum {

namespace {

// The refusals a keeper meets most, told in the user's language before the copy starts:
// BackUpSqliteDatabase makes the same checks again when it writes, and its word holds.
std::optional<std::string> RefusalBeforeCopy(const std::string& source,
                                             const std::filesystem::path& target, bool replace) {
    // The error_code overloads report a failure through this variable instead of throwing. Its
    // value is not read: a target that does not exist makes equivalent return false, so the check
    // simply goes on to the folder. Equivalent compares the files themselves, so a relative path
    // or a link that leads to the database is caught as well as the same spelling.
    std::error_code error;
    if (std::filesystem::equivalent(source, target, error)) {
        return FormatMessage(_("the backup {1} would overwrite the database it copies"),
                             {target.string()});
    }
    // A bare name such as copy.db has an empty parent path, which names no directory, so it is
    // checked as the current folder instead.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder, error)) {
        return FormatMessage(std::filesystem::exists(folder, error)
                                 ? _("the backup cannot be written into {1}, which is not a folder")
                                 : _("the folder {1} of the backup does not exist"),
                             {folder.string()});
    }
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // existing file. A status that cannot be read is also different from not_found and leads to
    // the same refusal; with replace set the question is not asked.
    if (!replace && std::filesystem::symlink_status(target, error).type() !=
                        std::filesystem::file_type::not_found) {
        return FormatMessage(_("the file {1} exists already; give --force to replace it"),
                             {target.string()});
    }
    return std::nullopt;
}

}  // namespace

int RunBackup(const Invocation& invocation, std::ostream& out, std::ostream& err) {
    const Settings& settings = invocation.settings;
    // This comes first because the checks below take settings.database for a file path, which a
    // PostgreSQL connection text is not. The text is redacted before it is shown, as it can carry
    // a password.
    if (BackendOf(settings.database) == Backend::Postgres) {
        err << FormatMessage(_("kestrum-host: backup: the database is the PostgreSQL database "
                               "{1}; back it up with the server's own dump tool, for instance\n"
                               "  pg_dump --table=p_qsgx --file=FILE DBNAME\n"),
                             {RedactConnection(settings.database)});
        return kExitError;
    }
    if (std::optional<std::string> refusal =
            RefusalBeforeCopy(settings.database, invocation.tool.file, invocation.tool.force)) {
        err << FormatMessage("kestrum-host: backup: {1}\n", {*refusal});
        return kExitError;
    }
    try {
        const BackupReport report = BackUpSqliteDatabase(
            settings.database, invocation.tool.file, settings.busyTimeoutMs, invocation.tool.force);
        const std::string values[] = {settings.database, invocation.tool.file,
                                      std::to_string(report.pages),
                                      std::to_string(report.relations)};
        // A count below zero stands for no count and leaves the relations out of the message. Zero
        // is still a count and is shown as 0 relations.
        if (report.relations >= 0) {
            out << FormatMessage(_("Backed up the SQLite database {1} to {2}: {3} pages, {4} "
                                   "relations, integrity check ok.\n"),
                                 {values[0], values[1], values[2], values[3]});
        } else {
            out << FormatMessage(_("Backed up the SQLite database {1} to {2}: {3} pages, "
                                   "integrity check ok.\n"),
                                 {values[0], values[1], values[2]});
        }
        return kExitDone;
    } catch (const std::exception& error) {
        err << FormatMessage("kestrum-host: backup: {1}\n", {error.what()});
        return kExitError;
    }
}

}  // namespace kestrum
