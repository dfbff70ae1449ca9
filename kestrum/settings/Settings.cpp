// Defaults, the TOML settings file, and the checks every setting passes wherever it comes
// from. The file's tables:
//   [database]   connection = "...", busy_timeout_ms = 5000, grace_ms = 5000
//   [screen]     port = 8700, open_browser = true
//   [parameters] AreaCode = "110101", Color-1 = "#2F6FB5", Color-2 = "#EEF3FA", Color-5 = "#FFFFFF"
//   [operator]   rights = "1&&5" (or [1, 5])
//   [paths]      modules, help, pinyin_dictionary, wubi_dictionary
#include "kestrum/settings/Settings.h"

#include <toml++/toml.h>

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "kestrum/database/ConnectionString.h"
#include "kestrum/system/Files.h"
#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"

namespace kestrum {

// Turns TOML nodes and plain texts into checked fields of a Settings. DefaultSettings fills the
// struct from the host's folders; LoadSettingsFile then overwrites only the fields whose keys the
// file holds, so it has to run second. For each key the loader looks up a handler in the map that
// Keys returns, and the handler reads the node, checks it where the key has a rule, and stores it.
// Readers and checks know nothing of the file: they throw std::invalid_argument, and the loader
// adds the name, line and key and rethrows it as SettingsError.
SettingsError::~SettingsError() = default;

namespace {

// Red goes in the lowest byte: Rgb(0x2F, 0x6F, 0xB5) is 0x00B56F2F, the reverse of how "#2F6FB5"
// reads. Nothing is masked, so each argument must be 0 to 255.
constexpr int32_t Rgb(int red, int green, int blue) {
    return red | (green << 8) | (blue << 16);
}

// Gives -1 for a character that is no hex digit; ParseColour relies on that sign to reject the
// text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Empty text counts as no digits. CheckRights needs this to refuse a missing code, as between the
// delimiters of "1&&&&5".
bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Words a node for the "got ..." end of an error message, for instance "the integer 5". Tables and
// arrays are only named, so a large one cannot flood the message.
std::string Describe(const toml::node& node) {
    std::ostringstream out;
    if (const auto* text = node.as_string()) {
        out << "the string \"" << text->get() << '"';
    } else if (node.is_table()) {
        out << "a table";
    } else if (node.is_array()) {
        out << "an array";
    } else {
        out << "the " << node.type() << ' ';
        node.visit([&](const auto& value) { out << value; });
    }
    return out.str();
}

// The reference points into the parsed document, so a caller must copy the text if it is to
// outlive the document.
const std::string& String(const toml::node& node) {
    if (const auto* text = node.as_string()) return text->get();
    throw std::invalid_argument("expected a string, got " + Describe(node));
}

bool Boolean(const toml::node& node) {
    if (const auto* value = node.as_boolean()) return value->get();
    throw std::invalid_argument("expected true or false, got " + Describe(node));
}

// No conversion takes place: 5000.0 is a floating-point node and is refused. The full 64 bits are
// returned so that the range checks see the value before it is narrowed.
int64_t Integer(const toml::node& node) {
    if (const auto* number = node.as_integer()) return number->get();
    throw std::invalid_argument("expected an integer, got " + Describe(node));
}

std::filesystem::path FilePath(const toml::node& node, const std::filesystem::path& base) {
    const std::string& text = String(node);
    // Joined to base, an empty path would quietly name the settings file's own folder.
    if (text.empty()) throw std::invalid_argument("expected a path, got an empty string");
    const std::filesystem::path path = system::PathFromUtf8(text);
    // With base /etc/kestrum, "../help" becomes /etc/help, while an absolute path keeps its place.
    // The normalising works on the text alone, so the path need not exist yet.
    return (path.is_relative() ? base / path : path).lexically_normal();
}

// The two notations have opposite byte orders: the string "#2F6FB5" and the integer 0xB56F2F give
// the same colour.
int32_t Colour(const toml::node& node) {
    if (node.is_integer()) return CheckColour(Integer(node));
    if (node.is_string()) return ParseColour(String(node));
    throw std::invalid_argument("expected a colour \"#RRGGBB\" or an integer 0x00BBGGRR, got " +
                                Describe(node));
}

// Both notations end in the same stored form: the array [1, 5] becomes "1&&5", and an empty array
// becomes the empty text, which means no rights.
std::string Rights(const toml::node& node) {
    if (node.is_string()) return CheckRights(String(node));
    const auto* list = node.as_array();
    if (!list) {
        throw std::invalid_argument(
            "expected right codes as a string \"1&&5\" or an array [1, 5], got " + Describe(node));
    }
    std::string rights;
    for (const toml::node& item : *list) {
        const auto* code = item.as_integer();
        if (!code || code->get() < 0 || code->get() > INT32_MAX) {
            throw std::invalid_argument("expected right codes 0 or greater, got " + Describe(item));
        }
        // The delimiter goes before every code but the first, because CheckRights refuses a list
        // that ends in "&&".
        if (!rights.empty()) rights += "&&";
        rights += std::to_string(code->get());
    }
    return rights;
}

using Apply = std::function<void(const toml::node&, Settings&, const std::filesystem::path& base)>;

// Maps table name to key name to handler. The map is built on the first call and the same one is
// returned afterwards, so the iterators LoadSettingsFile takes from separate calls belong
// together. A new key needs its entry here and nowhere else in the loader; the error messages take
// their lists of known names from this map.
const std::map<std::string, std::map<std::string, Apply>>& Keys() {
    static const std::map<std::string, std::map<std::string, Apply>> keys = {
        {"database",
         {{"connection",
           [](const toml::node& n, Settings& s, const std::filesystem::path& base) {
               const std::string& text = String(n);
               // Tested before the text is sorted into file or server, so that the message can
               // name both choices.
               if (text.empty())
                   throw std::invalid_argument("expected a file path or a connection string");
               // An SQLite file named relative to the settings file lies beside it.
               s.database = BackendOf(text) == Backend::Sqlite ? FilePath(n, base).string() : text;
           }},
          {"busy_timeout_ms", [](const toml::node& n, Settings& s,
                                 const auto&) { s.busyTimeoutMs = CheckBusyTimeout(Integer(n)); }},
          {"grace_ms", [](const toml::node& n, Settings& s,
                          const auto&) { s.graceMs = CheckGrace(Integer(n)); }}}},
        {"screen",
         {{"port",
           [](const toml::node& n, Settings& s, const auto&) { s.port = CheckPort(Integer(n)); }},
          {"open_browser",
           [](const toml::node& n, Settings& s, const auto&) { s.openBrowser = Boolean(n); }}}},
        {"parameters",
         {{"AreaCode", [](const toml::node& n, Settings& s,
                          const auto&) { s.areaCode = CheckAreaCode(String(n)); }},
          {"Color-1", [](const toml::node& n, Settings& s, const auto&) { s.color1 = Colour(n); }},
          {"Color-2", [](const toml::node& n, Settings& s, const auto&) { s.color2 = Colour(n); }},
          {"Color-5",
           [](const toml::node& n, Settings& s, const auto&) { s.color5 = Colour(n); }}}},
        {"operator",
         {{"rights", [](const toml::node& n, Settings& s, const auto&) { s.rights = Rights(n); }}}},
        {"paths",
         {{"modules", [](const toml::node& n, Settings& s,
                         const auto& base) { s.modulesFolder = FilePath(n, base); }},
          {"help", [](const toml::node& n, Settings& s,
                      const auto& base) { s.helpFolder = FilePath(n, base); }},
          {"pinyin_dictionary", [](const toml::node& n, Settings& s,
                                   const auto& base) { s.pinyinDictionary = FilePath(n, base); }},
          {"wubi_dictionary", [](const toml::node& n, Settings& s,
                                 const auto& base) { s.wubiDictionary = FilePath(n, base); }}}},
    };
    return keys;
}

// The names come out in the map's sorted order: "open_browser, port" for [screen].
std::string KnownKeys(const std::map<std::string, Apply>& keys) {
    std::string list;
    for (const auto& [name, apply] : keys) list += (list.empty() ? "" : ", ") + name;
    return list;
}

}  // namespace

// Fields not assigned here, such as port and rights, keep the initialisers of the struct. The
// colours must be assigned, as their initialiser 0 is black.
Settings DefaultSettings(const HostPaths& paths) {
    Settings settings;
    settings.database = paths.DefaultDatabase().string();
    settings.color1 = Rgb(0x2F, 0x6F, 0xB5);
    settings.color2 = Rgb(0xEE, 0xF3, 0xFA);
    settings.color5 = Rgb(0xFF, 0xFF, 0xFF);
    settings.modulesFolder = paths.ModulesFolder();
    settings.helpFolder = paths.HelpFolder();
    settings.pinyinDictionary = paths.DataFile("rime-data/pinyin_simp.dict.yaml");
    settings.wubiDictionary = paths.DataFile("rime-data/wubi86.dict.yaml");
    settings.codesCache = paths.CacheFolder();
    settings.runtimeFolder = paths.RuntimeFolder();
    return settings;
}

// The whole file is parsed before any field changes, but the handlers then write straight into
// settings. After a SettingsError for a later key the earlier ones are already applied, so a
// caller that goes on must not take settings as untouched.
void LoadSettingsFile(const std::filesystem::path& file, Settings& settings) {
    const std::string name = file.string();
    std::ifstream in(file, std::ios::binary);
    // On Linux a folder can be opened as a stream and fails only when read, which would look like
    // an empty settings file.
    if (!in || std::filesystem::is_directory(file)) {
        throw SettingsError(name + ": the settings file cannot be read");
    }
    std::ostringstream content;
    content << in.rdbuf();
    toml::table document;
    try {
        document = toml::parse(content.str(), name);
    } catch (const toml::parse_error& error) {
        throw SettingsError(name + ":" + std::to_string(error.source().begin.line) + ": " +
                            std::string(error.description()));
    }
    // Made absolute first, since the parent of a bare "kestrum.toml" is empty; the stored paths
    // then do not depend on a later change of the working folder.
    const std::filesystem::path base = std::filesystem::absolute(file).parent_path();
    // Always throws. The code below counts on it: after each call the iterator or pointer just
    // tested is used without another check.
    const auto fail = [&](const toml::node& node, const std::string& key,
                          const std::string& problem) {
        throw SettingsError(name + ":" + std::to_string(node.source().begin.line) + ": " + key +
                            ": " + problem);
    };
    std::string tables;
    for (const auto& [tableName, apply] : Keys())
        tables += (tables.empty() ? "" : ", ") + tableName;
    for (const auto& [tableKey, tableNode] : document) {
        const std::string table(tableKey.str());
        // A key written above the first table header also arrives here, so a stray "port = 8700"
        // is reported as the unknown table "port".
        const auto known = Keys().find(table);
        if (known == Keys().end()) fail(tableNode, table, "unknown table (known: " + tables + ")");
        const auto* entries = tableNode.as_table();
        if (!entries)
            fail(tableNode, table, "expected a table [" + table + "], got " + Describe(tableNode));
        for (const auto& [key, node] : *entries) {
            const std::string path = table + "." + std::string(key.str());
            const auto apply = known->second.find(std::string(key.str()));
            if (apply == known->second.end()) {
                fail(node, path,
                     "unknown key (known in [" + table + "]: " + KnownKeys(known->second) + ")");
            }
            // Only std::invalid_argument gets the file, line and key added; a check that fails
            // with another type would leave without them.
            try {
                apply->second(node, settings, base);
            } catch (const std::invalid_argument& error) {
                fail(node, path, error.what());
            }
        }
    }
}

// Pass the settings as this file left them: if another source has replaced the connection since,
// the warning would judge the file by a password it does not hold.
std::string SettingsFileWarning(const std::filesystem::path& file, const Settings& loaded) {
    const std::string& connection = loaded.database;
    // A connection string that redaction changes is taken to hold a password, which spares a
    // second parser here.
    const bool holdsPassword =
        BackendOf(connection) == Backend::Postgres && RedactConnection(connection) != connection;
    if (!holdsPassword) return {};
    if (!system::OthersMayAccess(file)) return {};
    // The words libpq uses for a password file that others can read.
    return "WARNING: the settings file \"" + file.string() +
           "\" holds a password and has group or world access; permissions should be u=rw "
           "(0600) or less";
}

int32_t ParseColour(std::string_view text) {
    if (text.size() == 7 && text[0] == '#') {
        int digits[6];
        bool hex = true;
        // Stops at the first bad digit and leaves the rest of the array unset, so digits may be
        // read only when hex is true.
        for (int i = 0; i < 6; ++i) hex = hex && (digits[i] = HexDigit(text[1 + i])) >= 0;
        if (hex) {
            // "#2F6FB5" gives 2 * 16 + 15 = 47 for red, 111 for green and 181 for blue.
            return Rgb(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3],
                       digits[4] * 16 + digits[5]);
        }
    }
    int64_t value = -1;
    // std::from_chars does not accept a "0x" prefix, so it is cut off. A bare "0x" is too short to
    // count as hex and fails below, where decimal parsing stops at the x.
    const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = isHex ? text.substr(2) : text;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, isHex ? 16 : 10);
    // Parsing must reach the end of the text, or "12ab" would pass as 12. The minus sign is tested
    // because std::from_chars accepts one, even after the prefix that was cut off.
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
        digits[0] != '-') {
        return CheckColour(value);
    }
    throw std::invalid_argument("expected a colour \"#RRGGBB\" or an integer 0x00BBGGRR, got \"" +
                                std::string(text) + "\"");
}

int32_t CheckColour(int64_t value) {
    if (value < 0 || value > 0xFFFFFF) {
        throw std::invalid_argument("expected a colour 0 to 0xFFFFFF (0x00BBGGRR), got " +
                                    std::to_string(value));
    }
    return static_cast<int32_t>(value);
}

// Checks the form only and returns the text unchanged. An empty text skips the loop and is valid.
std::string CheckRights(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t delimiter = rest.find("&&");
        // For the last code delimiter is npos and substr takes all that is left. The second test
        // catches "1&&": the delimiter at 1 ends at the size 3, and without the test rest would
        // become empty and the loop would end as if the list were complete.
        if (!IsDigits(rest.substr(0, delimiter)) ||
            (delimiter != std::string_view::npos && delimiter + 2 == rest.size())) {
            throw std::invalid_argument(
                "expected right codes joined by \"&&\" (such as \"1&&5\"), or an "
                "empty text, got \"" +
                std::string(text) + "\"");
        }
        rest =
            delimiter == std::string_view::npos ? std::string_view() : rest.substr(delimiter + 2);
    }
    return std::string(text);
}

std::string CheckAreaCode(std::string_view text) {
    try {
        // Called only for its exception; the converted bytes are dropped and the text is returned
        // as it came.
        plat::Utf8ToAnsi(text);
    } catch (const plat::EConvertError& error) {
        throw std::invalid_argument("the area code must be text that GB2312 can hold: " +
                                    std::string(error.what()));
    }
    return std::string(text);
}

// Takes 64 bits so that the range is tested before narrowing: 4294967376 would otherwise wrap to
// port 80.
int CheckPort(int64_t value) {
    if (value < 0 || value > 65535) {
        throw std::invalid_argument("expected a port 0 to 65535 (0: any free port), got " +
                                    std::to_string(value));
    }
    return static_cast<int>(value);
}

int CheckBusyTimeout(int64_t value) {
    if (value < 0 || value > 600000) {
        throw std::invalid_argument("expected milliseconds 0 to 600000, got " +
                                    std::to_string(value));
    }
    return static_cast<int>(value);
}

// Unlike the busy timeout, zero is refused. The two upper limits together make 1200000 ms, which
// still fits an int when they are added.
int CheckGrace(int64_t value) {
    if (value < 1000 || value > 600000) {
        throw std::invalid_argument("expected milliseconds 1000 to 600000, got " +
                                    std::to_string(value));
    }
    return static_cast<int>(value);
}

}  // namespace kestrum
