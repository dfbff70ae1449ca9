// Opening the browser on Linux and other POSIX desktops: the session is X11's or Wayland's, the
// private page lies in a folder of mode 0700 as a file of mode 0600, and the browser is the
// first program of $BROWSER that starts (the convention's colon-separated list, where "%s"
// stands for the address), or else xdg-open, started with posix_spawn and no shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kestrum/screen/transport/BrowserOpener.h"
#include "kestrum/settings/HostPaths.h"

extern char** environ;

namespace kestrum::screen {

namespace {

std::runtime_error Failure(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The commands $BROWSER names for the address, in order, then xdg-open. An entry is split into
// words at spaces; "%s" in a word stands for the address and "%%" for a percent sign, and an
// entry without "%s" gets the address as its last word.
std::vector<std::vector<std::string>> BrowserCommands(const std::string& url) {
    std::vector<std::vector<std::string>> commands;
    const char* browser = std::getenv("BROWSER");
    std::string_view list = browser ? browser : "";
    while (!list.empty()) {
        const size_t colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        std::vector<std::string> words;
        bool placed = false;
        for (size_t i = 0; i < entry.size();) {
            if (entry[i] == ' ' || entry[i] == '\t') {
                ++i;
                continue;
            }
            std::string word;
            for (; i < entry.size() && entry[i] != ' ' && entry[i] != '\t'; ++i) {
                if (entry[i] == '%' && i + 1 < entry.size() && entry[i + 1] == 's') {
                    word += url;
                    placed = true;
                    ++i;
                } else if (entry[i] == '%' && i + 1 < entry.size() && entry[i + 1] == '%') {
                    word += '%';
                    ++i;
                } else {
                    word += entry[i];
                }
            }
            words.push_back(std::move(word));
        }
        if (words.empty()) continue;
        if (!placed) words.push_back(url);
        commands.push_back(std::move(words));
    }
    commands.push_back({"xdg-open", url});
    return commands;
}

// Starts the command in a session of its own (so that Ctrl+C in the host's terminal and the
// terminal's hang-up do not reach it), with the stop signals the host blocks for itself
// unblocked and at their defaults, standard input and output on /dev/null, and no other file
// of the host's open. Returns 0 with the child's process id in pid, or the error of
// posix_spawnp (ENOENT for a program not found).
int Spawn(const std::vector<std::string>& command, char* const* environment, pid_t& pid) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The host's sockets among them: a browser that kept the listening socket would keep the
    // port taken after the host stopped.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

}  // namespace

bool DesktopSessionPresent() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

std::filesystem::path WritePrivatePage(const std::filesystem::path& folder, std::string_view text) {
    std::error_code error;
    CreatePrivateFolders(folder, error);
    if (error)
        throw std::runtime_error("cannot make the folder " + folder.string() + ": " +
                                 error.message());
    // The folder itself may be no symbolic link: another user could have laid one to a folder
    // of theirs.
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.Get() < 0) {
        const int cause = errno;
        struct stat link {};
        if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            throw std::runtime_error("the folder " + folder.string() + " is a symbolic link");
        throw Failure("cannot open the folder " + folder.string(), cause);
    }
    struct stat info {};
    if (::fstat(dir.Get(), &info) != 0)
        throw Failure("cannot read the folder " + folder.string(), errno);
    if (info.st_uid != ::geteuid())
        throw std::runtime_error("the folder " + folder.string() + " belongs to another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error("the folder " + folder.string() +
                                 " is open to other users; its mode should be 0700 (chmod 700)");
    }
    const std::string name = "screen-" + std::to_string(::getpid()) + ".html";
    // A page of an earlier host of the same process number that did not stop in order.
    ::unlinkat(dir.Get(), name.c_str(), 0);
    const Descriptor file(::openat(dir.Get(), name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const std::filesystem::path page = folder / name;
    if (file.Get() < 0) throw Failure("cannot create " + page.string(), errno);
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(file.Get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int cause = errno;
            ::unlinkat(dir.Get(), name.c_str(), 0);
            throw Failure("cannot write " + page.string(), cause);
        }
        written += static_cast<size_t>(n);
    }
    return page;
}

std::string StartBrowser(const std::string& url, std::string_view secret) {
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!secret.empty() && std::string_view(*entry).find(secret) != std::string_view::npos)
            continue;
        environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    std::string tried;
    for (const std::vector<std::string>& command : BrowserCommands(url)) {
        pid_t pid = -1;
        const int rc = Spawn(command, environment.data(), pid);
        if (rc != 0) {
            tried += (tried.empty() ? "" : ", ") + command[0] + " (" + std::strerror(rc) + ")";
            continue;
        }
        // The browser's launcher may run for as long as the browser does; its end is collected
        // aside, so that it never lingers as a zombie of the host.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return command[0];
    }
    throw std::runtime_error("no browser could be started: " + tried);
}

}  // namespace kestrum::screen
