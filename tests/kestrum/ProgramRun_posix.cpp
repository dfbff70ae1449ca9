// Running programs with posix_spawnp and pipes on Linux.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tests/kestrum/ProgramRun.h"

// Starts a program with its own argument list, environment and three pipes, feeds it the input,
// gathers both outputs and then collects its exit status. The order matters: the child's pipe ends
// are closed here before reading, or the end of its output would never be seen, and the wait comes
// after the reading, since a child blocked on a full pipe would never exit. The remaining
// functions change this process's environment or a file's protection, or answer questions about
// the platform.
extern char** environ;

namespace kestrum::test {

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment, const std::string& input) {
    // Keyed by name with the whole entry as value, so a setting replaces the inherited one instead
    // of standing beside it: LANG=C is stored under LANG.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        variables[text.substr(0, equals)] = text;
    }
    for (const std::string& setting : environment) {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos)
            variables.erase(setting);
        else
            variables[setting.substr(0, equals)] = setting;
    }
    std::vector<std::string> envText;
    for (const auto& [name, text] : variables) envText.push_back(text);
    // Pointers are taken only once envText is complete, because a growing vector moves its
    // strings. The list must end in a null pointer.
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    // With O_CLOEXEC the child keeps only the copies made by dup2 below. If it inherited the write
    // end of its own input, it would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ProgramOutcome outcome;
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        // posix_spawnp returns the error number itself, so that is used here rather than errno.
        outcome.err = std::strerror(spawned);
        return outcome;
    }
    // The input is small: written whole before the output is read.
    for (size_t written = 0; written < input.size();) {
        const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::close(in[1]);
    // Both streams are watched together: reading one to its end first could leave the child stuck
    // writing to the other.
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&outcome.out, &outcome.err};
    for (int open = 2; open > 0;) {
        if (::poll(streams, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN, because a hang-up is reported without being asked
            // for and the read then returns 0.
            if (streams[i].fd < 0 || !streams[i].revents) continue;
            char buffer[4096];
            const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
                continue;
            }
            ::close(streams[i].fd);
            // poll skips negative descriptors, so the closed stream keeps its slot and the indexes
            // still match texts.
            streams[i].fd = -1;
            --open;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

void SetVariable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void RemoveVariable(const std::string& name) {
    ::unsetenv(name.c_str());
}

bool FileModesHold() {
    return true;
}
bool LinuxFolders() {
    return true;
}
bool RenameOverOpenFiles() {
    return true;
}
const char* LibraryFormat() {
    return "ELF";
}

bool MakeFileReadOnly(const std::string& file) {
    const bool root = ::geteuid() == 0;
    // The result is 0 only when the command succeeded, so a file system that refuses the immutable
    // flag gives false.
    return std::system(((root ? "chattr +i '" : "chmod 0444 '") + file + "'").c_str()) == 0;
}

void MakeFileWritable(const std::string& file) {
    if (::geteuid() == 0) std::system(("chattr -i '" + file + "'").c_str());
}

}  // namespace kestrum::test
