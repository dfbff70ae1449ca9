// kestrum-host in a process of its own on Linux: posix_spawn with its output in files, and
// the program on a pseudo-terminal (forkpty).
#include <fcntl.h>
#include <iconv.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "ToolRuns.h"

// Runs the real kestrum-host as a child process, either in the background or on a pseudo-terminal.
// HostProcess starts it in the constructor; Running and Wait both collect its end through Reap,
// which keeps the status and marks the process as gone, so either may be called again later.
// RunOnTerminal instead blocks until the program has ended.
extern char** environ;

namespace kestrum::test {

namespace {

// This process's environment with the language's variables replaced and `changes` made.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    const std::vector<std::string> changed = ChildEnvironmentChanges(changes);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
    for (const std::string& change : changed) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(variables, [&](const std::string& variable) {
            // The comparison includes the equals sign, so removing LANG leaves LANGUAGE alone.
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
    // Numbers the output files, so that several processes started in one folder do not overwrite
    // each other's.
    static int counter = 0;
    const std::string stem = "host-" + std::to_string(counter++);
    out_ = folder / (stem + ".out");
    err_ = folder / (stem + ".err");
    std::vector<std::string> words = {KESTRUM_HOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must not grow or go away before the
    // spawn.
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
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    process_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // A throwing constructor runs no destructor, so nothing waits for a child that was not
    // started.
    if (rc != 0) throw std::runtime_error("cannot start " KESTRUM_HOST_PATH);
}

HostProcess::~HostProcess() {
    // Waits without stopping the program, so a test must bring a long-running one to its end
    // itself.
    if (process_ > 0) Wait();
}

void HostProcess::Reap(bool wait) {
    const int options = wait ? 0 : WNOHANG;
    int status = 0;
    struct rusage usage {};
    pid_t reaped;
    // wait4 also reports the memory use of this one child. A signal that interrupts the wait only
    // repeats it.
    while ((reaped = wait4(static_cast<pid_t>(process_), &status, options, &usage)) < 0 &&
           errno == EINTR) {
    }
    // Zero means the child still runs; the members then stay as they are.
    if (reaped <= 0) return;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    peakKiB_ = usage.ru_maxrss;
    // The system may give a collected process id to another process, so it must not be waited for
    // again.
    process_ = -1;
}

bool HostProcess::Running() {
    if (process_ <= 0) return false;
    Reap(false);
    return process_ > 0;
}

Outcome HostProcess::Wait() {
    if (process_ > 0) Reap(true);
    return {status_, ReadFile(out_), ReadFile(err_)};
}

std::string EncodeText(std::string_view text, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv converter");
    // Four bytes of room for each byte of input, and some to spare: "ab" gets 16, of which
    // UTF-16LE uses 4.
    std::string out(text.size() * 4 + 8, '\0');
    std::string in(text);
    char* from = in.data();
    size_t left = in.size();
    char* at = out.data();
    size_t room = out.size();
    const size_t result = iconv(cd, &from, &left, &at, &room);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) throw std::runtime_error("iconv failed in the test");
    // iconv has lowered room by what it wrote, so 16 less the remaining 12 leaves the 4 bytes of
    // text.
    out.resize(out.size() - room);
    return out;
}

bool Gb18030Available() {
    return true;
}

bool TerminalsAvailable() {
    return true;
}

Outcome RunOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> words = {KESTRUM_HOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Outcome run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Leaves the forked copy at once, without running the test program's exit handlers or
        // flushing its buffers a second time.
        _exit(127);
    }
    char buffer[4096];
    // Reads before waiting, since a child that fills the terminal's buffer would block and never
    // end. On Linux the read fails once the child's side is closed, which ends the loop too.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace kestrum::test
