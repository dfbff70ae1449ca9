// Running kestrum-host's tools in tests: in this process through the command line and the
// tools' entry points, or as the real program in a process of its own, started and left to
// run while the test works on the same database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrum/settings/HostPaths.h"
#include "kestrum/tools/RelationRows.h"

namespace kestrum::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Parses the arguments (without the program name) as kestrum-host does and runs the
// command, standard error not being a terminal.
Outcome RunTool(const HostPaths& paths, const std::vector<std::string>& args);

// kestrum-host started with the arguments, its output going to files of `folder`, its input
// read from `input` (nothing when empty). It runs in this process's environment changed by
// `environment`: NAME=VALUE sets a variable, a bare NAME removes it. Its messages are in
// English unless `environment` names a language: the variables that choose one (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) are removed first, and LANG is C.UTF-8.
class HostProcess {
  public:
    HostProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                const std::filesystem::path& input = {},
                const std::vector<std::string>& environment = {});
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Whether the program is still running.
    bool Running();
    // Waits for the program's end; its exit status and output.
    Outcome Wait();
    // The largest resident memory the program had, in KiB, once it ended (the kernel's count
    // for this one process, not for every child of the test; Windows' peak working set).
    long PeakKiB() const { return peakKiB_; }

  private:
    void Reap(bool wait);

    std::filesystem::path out_;
    std::filesystem::path err_;
    std::intptr_t process_ = -1;  // the process id on Linux, its handle on Windows
    int status_ = -1;
    long peakKiB_ = 0;
};

// Whether a program can be given a terminal of its own here (a pseudo-terminal on Linux;
// Windows has no such thing a test could read). RunOnTerminal runs kestrum-host on one to its
// end: its exit status and everything the terminal showed, in `out`.
bool TerminalsAvailable();
Outcome RunOnTerminal(const std::vector<std::string>& args);

// The UTF-8 text in another encoding (GB18030, UTF-16LE, UTF-16BE), through the system's
// converter (iconv; Windows' code pages), for the files a test reads. Raises
// std::runtime_error when the system cannot convert it.
std::string EncodeText(std::string_view utf8, const char* encoding);
// Whether the system has a GB18030 converter: glibc's iconv has; Windows' code page 54936,
// which Wine 8 lacks.
bool Gb18030Available();

// What the tools' child process is started with: the language's variables replaced, then
// `changes` made.
std::vector<std::string> ChildEnvironmentChanges(const std::vector<std::string>& changes);

std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

// The rows as comparable text: code|name|spell|fivestrokes, NULL as \N.
std::vector<std::string> RowTexts(const std::vector<StoredRelation>& relations);

}  // namespace kestrum::test
