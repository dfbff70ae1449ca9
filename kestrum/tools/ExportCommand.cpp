// kestrum-host export [FILE] [--encoding E] [--no-bom]: the relations ordered by code as CSV,
// to the file (written whole or not at all) or to standard output. The file is made for a
// spreadsheet as much as for import: UTF-8 after its byte-order mark (or GB18030), and a
// value that a spreadsheet would run as a formula written so that it shows as text.
#include <ostream>
#include <system_error>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/tools/CsvText.h"
#include "kestrum/tools/OutputFile.h"
#include "kestrum/tools/RelationCsv.h"
#include "kestrum/tools/ShownNames.h"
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
            throw std::runtime_error(FormatMessage(
                _("{1} is the database itself; name another file"), {target.string()}));
        }
    }
}

// How the file's text is encoded, for the report.
std::string_view EncodingShown(const ToolArguments& tool) {
    if (tool.encoding == CsvEncoding::Gb18030) return "GB18030";
    return tool.noByteOrderMark ? _("UTF-8 without a byte-order mark")
                                : _("UTF-8 with a byte-order mark");
}

}  // namespace

int RunExport(const Invocation& invocation, std::ostream& out, std::ostream& err) {
    try {
        const ToolArguments& tool = invocation.tool;
        const std::string& file = tool.file;
        if (!ToStandardOutput(file)) CheckNotTheDatabase(invocation.settings, file);
        std::unique_ptr<DbConnection> connection = OpenRelationDatabase(invocation.settings);
        const std::vector<StoredRelation> relations = ReadRelations(*connection);
        const std::string bytes = EncodeCsvText(RelationsCsv(relations, CellText::Guarded),
                                                tool.encoding, tool.noByteOrderMark);
        if (ToStandardOutput(file)) {
            out << bytes << std::flush;
            if (!out) throw std::runtime_error(_("cannot write to standard output"));
            return kExitDone;
        }
        WriteFileWhole(file, bytes);
        out << FormatMessage(_("Exported {1} relations from the {2} to {3} ({4}).\n"),
                             {std::to_string(relations.size()),
                              DatabaseName(connection->Describe()), file, EncodingShown(tool)});
        return kExitDone;
    } catch (const std::exception& error) {
        err << FormatMessage("kestrum-host: export: {1}\n", {error.what()});
        return kExitError;
    }
}

}  // namespace kestrum
