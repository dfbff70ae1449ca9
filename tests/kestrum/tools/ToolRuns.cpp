// In-process runs of the tools, and kestrum-host in a process of its own.
#include "ToolRuns.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kestrum/settings/CommandLine.h"
#include "kestrum/tools/Tools.h"

extern char** environ;

namespace kestrum::test {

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
                throw std::logic_error("RunTool runs the tools only");
        }
    }
    run.out = out.str();
    run.err = err.str();
    return run;
}

namespace {

// This process's environment with the language's variables replaced and `changes` made.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> changed = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=C.UTF-8"};
    changed.insert(changed.end(), changes.begin(), changes.end());
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
    for (const std::string& change : changed) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(variables, [&](const std::string& variable) {
            return variable.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos) variables.push_back(change);
    }
    return variables;
}

}  // namespace

HostProcess::HostProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                         const std::filesystem::path& input,
                         const std::vector<std::string>& environment) {
    static int counter = 0;
    const std::string stem = "host-" + std::to_string(counter++);
    out_ = folder / (stem + ".out");
    err_ = folder / (stem + ".err");
    std::vector<std::string> words = {KESTRUM_HOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                     input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> variables = ChildEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " KESTRUM_HOST_PATH);
}

HostProcess::~HostProcess() {
    if (pid_ > 0) Wait();
}

void HostProcess::Reap(int options) {
    int status = 0;
    struct rusage usage {};
    pid_t reaped;
    while ((reaped = wait4(pid_, &status, options, &usage)) < 0 && errno == EINTR) {
    }
    if (reaped <= 0) return;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    peakKiB_ = usage.ru_maxrss;
    pid_ = -1;
}

bool HostProcess::Running() {
    if (pid_ <= 0) return false;
    Reap(WNOHANG);
    return pid_ > 0;
}

Outcome HostProcess::Wait() {
    if (pid_ > 0) Reap(0);
    return {status_, ReadFile(out_), ReadFile(err_)};
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> RowTexts(const std::vector<StoredRelation>& relations) {
    std::vector<std::string> rows;
    for (const StoredRelation& r : relations) {
        rows.push_back(r.code + "|" + r.name + "|" + r.spell.value_or("\\N") + "|" +
                       r.fivestrokes.value_or("\\N"));
    }
    return rows;
}

}  // namespace kestrum::test
