// Running a real program to its end, as a user's shell would: its arguments as they are (no
// shell between), a few variables of the environment set or removed, its standard input from
// a text, and what it printed on standard output and standard error, apart. ProgramRun_posix.cpp
// (posix_spawn) and ProgramRun_win.cpp (CreateProcessW) implement it, and say what else
// differs between the platforms for the host's tests.
#pragma once

#include <string>
#include <vector>

namespace kestrum::test {

struct ProgramOutcome {
    int status = -1;  // the exit status; -1 when the program did not end by itself
    std::string out;
    std::string err;
};

// Runs the program with the arguments. Each entry of `environment` is "NAME=value" (set) or
// "NAME" (removed) on top of this process's environment. On Windows the lines the program
// printed end in "\n" here, as on Linux: the console's CRLF is taken back to LF.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {},
                          const std::string& input = {});

// Sets or removes a variable of this process's environment (and so of the programs it starts).
void SetVariable(const std::string& name, const std::string& value);
void RemoveVariable(const std::string& name);

// Whether files and folders have the POSIX modes (0700, 0600) the host gives what it makes:
// false on Windows, where their access is the user profile's.
bool FileModesHold();

// Whether the system's folders are Linux's: absolute paths such as /usr/share, lists of
// folders joined by ':' (XDG_DATA_DIRS). False on Windows.
bool LinuxFolders();

// Whether a file may be renamed over one that another connection holds open: false on
// Windows, which refuses while the file is open without FILE_SHARE_DELETE (SQLite's is).
bool RenameOverOpenFiles();

// The format of the platform's libraries as the host names it: "ELF", "PE".
const char* LibraryFormat();

// Makes the file read-only for this process, as far as the platform can (immutable for root on
// Linux, whom modes do not stop), and back. False when it could not.
bool MakeFileReadOnly(const std::string& file);
void MakeFileWritable(const std::string& file);

}  // namespace kestrum::test
