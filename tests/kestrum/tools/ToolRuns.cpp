// In-process runs of the tools, and the files the tests share. kestrum-host in a process of
// its own differs between the platforms: ToolRuns_posix.cpp, ToolRuns_win.cpp.
#include "ToolRuns.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kestrum/settings/CommandLine.h"
#include "kestrum/tools/Tools.h"

namespace kestrum::test {

// Runs a tool inside the test process and gives the tests their file and row helpers. RunTool
// passes the arguments through the real command-line parser, then calls the entry point of the
// parsed command. Parser and tool write to the same two streams, so the outcome also holds the
// parser's messages. When parsing yields no invocation, nothing runs and the parser's exit code is
// the status.
Outcome RunTool(const HostPaths& paths, const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"kestrum-host"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    Outcome run;
    ParseResult parsed =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), paths, out, err);
    if (!parsed.invocation) {
        run.status = parsed.exitCode;
    } else {
        const Invocation& invocation = *parsed.invocation;
        switch (invocation.command) {
            case Command::Check:
                run.status = RunCheck(invocation, out, err);
                break;
            case Command::Export:
                run.status = RunExport(invocation, out, err);
                break;
            case Command::Import:
                run.status = RunImport(invocation, out, err, false);
                break;
            case Command::Backup:
                run.status = RunBackup(invocation, out, err);
                break;
            case Command::InitDb:
                run.status = RunInitDb(invocation, out);
                break;
            case Command::History:
                run.status = RunHistory(invocation, out, err);
                break;
            case Command::UndoImport:
                run.status = RunUndoImport(invocation, out, err);
                break;
            default:
                // A command without a case here ends in an exception, so it cannot pass for a tool
                // that ran and failed.
                throw std::logic_error("RunTool runs the tools only");
        }
    }
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::string ReadFile(const std::filesystem::path& file) {
    // Binary mode keeps CR LF line ends as they are on every platform. A file that cannot be
    // opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the caller goes on.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> ChildEnvironmentChanges(const std::vector<std::string>& changes) {
    std::vector<std::string> changed = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=C.UTF-8"};
    // The caller's changes come last because the list is applied in order: a LANG=value here
    // replaces the C.UTF-8 above.
    changed.insert(changed.end(), changes.begin(), changes.end());
    return changed;
}

std::vector<std::string> RowTexts(const std::vector<StoredRelation>& relations) {
    std::vector<std::string> rows;
    for (const StoredRelation& r : relations) {
        // NULL becomes \N so that it differs from an empty code: 500, =1+1, DY and NULL give
        // 500|=1+1|DY|\N.
        rows.push_back(r.code + "|" + r.name + "|" + r.spell.value_or("\\N") + "|" +
                       r.fivestrokes.value_or("\\N"));
    }
    return rows;
}

}  // namespace kestrum::test
