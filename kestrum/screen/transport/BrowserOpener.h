// Opening the screen in the user's browser on a desktop, without the access token ever standing
// in a process's command line or environment, where any local user could read it: the host
// writes a small page that leads to the address into a file of the user's alone and starts the
// browser on that file's file:// address. The page goes when the host stops.
// What differs between platforms (finding the session, the private file, starting the browser)
// lies in BrowserOpener_<platform>.cpp.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace kestrum::screen {

// The screen opened in the browser: the page that leads it there. The page stays while the host
// runs, since a browser that was already running may read it only later, and is removed when
// this object goes.
class BrowserLaunch {
  public:
    explicit BrowserLaunch(std::filesystem::path page) : page_(std::move(page)) {}
    ~BrowserLaunch();
    BrowserLaunch(const BrowserLaunch&) = delete;
    BrowserLaunch& operator=(const BrowserLaunch&) = delete;

    const std::filesystem::path& Page() const { return page_; }

  private:
    std::filesystem::path page_;
};

// Opens the address in the browser when the host runs in a graphical session: the page goes
// into folder, which is made for the user alone (0700) when missing and must be theirs alone
// when present. Returns nothing when no graphical session is present, or when the browser
// could not be opened: that is said in one line on err, and never raised, for the host goes on
// serving the address it printed.
std::unique_ptr<BrowserLaunch> OpenInBrowser(std::string_view address,
                                             const std::filesystem::path& folder,
                                             std::ostream& err);

// The page that leads a browser to the address, and nowhere else.
std::string LaunchPageText(std::string_view address);

// The file:// address of an absolute path, its bytes percent-encoded where an address needs it.
std::string FileUrl(const std::filesystem::path& file);

// ---- The platform's part

// Whether the host runs in a graphical session (on X11 or Wayland: DISPLAY or WAYLAND_DISPLAY
// set), where a browser can open.
bool DesktopSessionPresent();

// Writes text into a new file of the folder that the user alone can read (0600), after making
// the folder for the user alone or checking that it is theirs alone and no symbolic link.
// Returns the file's path. Raises std::runtime_error saying what failed.
std::filesystem::path WritePrivatePage(const std::filesystem::path& folder, std::string_view text);

// Starts the user's browser on url, detached from the host: it neither holds the host up nor
// stops with it, and inherits none of its open files. Its environment is the host's without
// any variable that holds secret. Returns the program started. Raises std::runtime_error when
// no browser could be started.
std::string StartBrowser(const std::string& url, std::string_view secret);

}  // namespace kestrum::screen
