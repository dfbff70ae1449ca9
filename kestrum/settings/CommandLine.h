// The command line of kestrum-host:
//   kestrum-host [serve]        start the host (initialises the database first)
//   kestrum-host codes NAME...  print each name, its pinyin code and its wubi code
//   kestrum-host initdb         create and seed the database if it is not there
//   kestrum-host modules        list the modules found and the files that failed
// Every setting is also a flag, and a flag wins over the settings file.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "kestrum/settings/HostPaths.h"
#include "kestrum/settings/Settings.h"

namespace kestrum {

enum class Command { Serve, Codes, InitDb, Modules };

struct Invocation {
    Command command = Command::Serve;
    std::vector<std::string> names;  // of the codes command, UTF-8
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

// The two commands that need no screen. Both raise on failure (a dictionary, the database).
int RunCodes(const Invocation& invocation, std::ostream& out);
int RunInitDb(const Invocation& invocation, std::ostream& out);

}  // namespace kestrum
