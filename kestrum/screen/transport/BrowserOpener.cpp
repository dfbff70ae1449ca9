// The page that leads the browser to the screen, and the steps of opening it that every
// platform shares.
#include "kestrum/screen/transport/BrowserOpener.h"

#include <ostream>
#include <stdexcept>
#include <system_error>

namespace kestrum::screen {

namespace {

// Text for an HTML attribute: the address is the host's own, yet nothing in it may end the
// attribute early.
std::string HtmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Text for a JavaScript string in a script element, where HTML's escapes do not apply: the
// characters that could end the string or the element are written as \u escapes.
std::string ScriptEscaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of UTF-8 sequences stay as they are.
        const bool plain = byte >= 0x80 || (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\'' &&
                                            c != '\\' && c != '<' && c != '>' && c != '&');
        if (plain) {
            out += c;
            continue;
        }
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

// The token in the address: the value of its fragment.
std::string_view Secret(std::string_view address) {
    const size_t hash = address.find('#');
    if (hash == std::string_view::npos) return {};
    const size_t equals = address.find('=', hash);
    return address.substr(equals == std::string_view::npos ? hash + 1 : equals + 1);
}

}  // namespace

BrowserLaunch::~BrowserLaunch() {
    std::error_code ignored;
    std::filesystem::remove(page_, ignored);
}

std::string LaunchPageText(std::string_view address) {
    const std::string attribute = HtmlEscaped(address);
    // The script replaces the page in the tab's history, so that Back does not come here; the
    // refresh does the same where scripts are off.
    return "<!DOCTYPE html>\n"
           "<html>\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" +
           attribute +
           "\">\n"
           "<title>kestrum-host</title>\n"
           "<script>location.replace(\"" +
           ScriptEscaped(address) +
           "\");</script>\n"
           "</head>\n<body>\n<p><a href=\"" +
           attribute +
           "\">Open the screen of kestrum-host</a></p>\n"
           "</body>\n</html>\n";
}

std::string FileUrl(const std::filesystem::path& file) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    const std::string path = file.generic_string();
    // A Windows path starts with its drive (C:/Users/...), which the address gives as
    // file:///C:/Users/... with the drive's colon as it is.
    const bool drive = path.size() >= 2 && path[1] == ':' && path[0] != '/';
    if (drive) url += '/';
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '_' ||
                           c == '.' || c == '~' || (drive && i == 1);
        if (plain) {
            url += c;
            continue;
        }
        url += '%';
        url += kHex[byte >> 4];
        url += kHex[byte & 0xF];
    }
    return url;
}

std::unique_ptr<BrowserLaunch> OpenInBrowser(std::string_view address,
                                             const std::filesystem::path& folder,
                                             std::ostream& err) {
    if (!DesktopSessionPresent()) return nullptr;
    try {
        if (folder.empty()) throw std::runtime_error("no runtime or cache folder is known");
        auto launch =
            std::make_unique<BrowserLaunch>(WritePrivatePage(folder, LaunchPageText(address)));
        StartBrowser(FileUrl(launch->Page()), Secret(address));
        return launch;
    } catch (const std::exception& error) {
        err << "kestrum-host: the browser was not opened: " << error.what()
            << "; open the address above in one." << std::endl;
        return nullptr;
    }
}

}  // namespace kestrum::screen
