// The command line of kestrum-host:
//   kestrum-host [serve]        start the host (initialises the database first)
//   kestrum-host codes NAME...  print each name, its pinyin code and its wubi code
//   kestrum-host initdb         create and seed the database if it is not there
//   kestrum-host check          compare the stored codes with the proposed ones
//   kestrum-host export [FILE]  the relations as CSV
//   kestrum-host import FILE    add and rewrite relations from such a CSV file
//   kestrum-host backup FILE    a consistent copy of an SQLite database
//   kestrum-host history [CODE] the dictionary's history; --enable / --disable set it up
//   kestrum-host undo-import [ID] revert what one import did
//   kestrum-host modules        list the modules found and the files that failed
// Every setting is also a flag, and a flag wins over the settings file. The commands other
// than serve live in kestrum/tools/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "kestrum/settings/HostPaths.h"
#include "kestrum/settings/Settings.h"

namespace kestrum {

enum class Command {
    Serve,
    Codes,
    InitDb,
    Check,
    Export,
    Import,
    Backup,
    Modules,
    History,
    UndoImport,
};

enum class ReportFormat { Table, Json };

// The text encodings of export's and import's CSV files. Detect: export writes UTF-8, import
// tells UTF-8, UTF-16 and GB18030 apart by the file itself.
enum class CsvEncoding { Detect, Utf8, Utf16, Gb18030 };

// The largest file import reads unless told otherwise.
inline constexpr uint64_t kDefaultImportMaxSize = uint64_t{64} << 20;

// What the dictionary keeper's tools were given besides the settings.
struct ToolArguments {
    // export: the file to write, empty or "-" for standard output; import: the file to
    // read, "-" for standard input; backup: the copy to write.
    std::string file;
    bool dryRun = false;                         // import
    ReportFormat format = ReportFormat::Table;   // check
    CsvEncoding encoding = CsvEncoding::Detect;  // export, import
    bool noByteOrderMark = false;                // export: UTF-8 without the mark
    uint64_t maxSize = kDefaultImportMaxSize;    // import: bytes
    bool force = false;                          // backup: replace an existing file
    // history: one code's records only (empty: all), those from a time on (empty: all; an
    // ISO date or date and time, local unless it ends in Z), or setting it up or removing it.
    std::string code;
    std::string since;
    bool enableHistory = false;
    bool disableHistory = false;
    std::optional<int64_t> importId;  // undo-import: the import to revert (none: the last)
};

struct Invocation {
    Command command = Command::Serve;
    std::vector<std::string> names;  // of the codes command, UTF-8
    ToolArguments tool;
    Settings settings;
    // The settings file that was read; empty when there was none.
    std::filesystem::path settingsFile;
};

struct ParseResult {
    // Nothing when the program should exit at once with exitCode: after --help or
    // --version (0), or after an error in the command line or the settings (2), which has
    // then been written to err.
    std::optional<Invocation> invocation;
    int exitCode = 0;
};

ParseResult ParseCommandLine(int argc, const char* const* argv, const HostPaths& paths,
                             std::ostream& out, std::ostream& err);

}  // namespace kestrum
