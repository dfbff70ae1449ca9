// The host's settings: where its database is, the port of its screen, the host parameters
// and rights the module asks for, and the folders and dictionaries it reads. They come from
// defaults, then the settings file (TOML), then the command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kestrum/settings/HostPaths.h"

namespace kestrum {

// A settings file or a flag that cannot be used. The message names the file, the line and
// the key (or the flag) and says what was expected.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~SettingsError() override;
};

struct Settings {
    // An SQLite file path or a PostgreSQL connection string (ConnectionString.h).
    std::string database;
    int busyTimeoutMs = 5000;
    // PostgreSQL: what a statement or a new connection may take beyond the busy timeout
    // before the host gives up on the server (DatabaseSettings::graceMs).
    int graceMs = 5000;
    int port = 8700;
    // Whether the host opens its screen in the browser when it starts on a desktop.
    bool openBrowser = true;

    // Host parameters: "AreaCode" as text, "Color-1", "Color-2", "Color-5" as colours
    // 0x00BBGGRR. The module disables editing for an area code of 7 bytes or more.
    std::string areaCode = "110101";
    int32_t color1 = 0;  // the focused row of the list
    int32_t color2 = 0;  // rows at odd positions
    int32_t color5 = 0;  // the list's background
    // The operator's rights list: empty, or right codes joined by "&&" ("1&&5").
    std::string rights = "1";

    std::filesystem::path modulesFolder;
    std::filesystem::path helpFolder;
    std::filesystem::path pinyinDictionary;
    std::filesystem::path wubiDictionary;
    // The folder of the input codes' cache (InputCodes::Load); empty for none.
    std::filesystem::path codesCache;
    // The folder of what lives only while the host runs (HostPaths::RuntimeFolder); empty
    // for none.
    std::filesystem::path runtimeFolder;
};

// The settings of a first run: the database in the user's data folder, a six-digit area
// code, right 1, light list colours, the installation's (or build tree's) modules and help
// folders, and the rime dictionaries of the XDG data folders.
Settings DefaultSettings(const HostPaths& paths);

// Applies the settings of a TOML file over settings. Relative paths in the file are relative
// to the file's folder. Raises SettingsError for a file that cannot be read or parsed, an
// unknown table or key, or a value of the wrong type or out of range.
void LoadSettingsFile(const std::filesystem::path& file, Settings& settings);

// The warning a settings file deserves, or an empty text: a file that holds a password (in
// the database's connection string, as settings loaded from it hold it) and that other
// users may read or change. It names the file and never the password.
std::string SettingsFileWarning(const std::filesystem::path& file, const Settings& loaded);

// ---- Value checks shared by the settings file and the command line. Each raises
// std::invalid_argument saying what was expected.

// "#RRGGBB" (the web's order), or a decimal or 0x integer taken as 0x00BBGGRR.
int32_t ParseColour(std::string_view text);
// An integer colour 0x00BBGGRR, 0 to 0xFFFFFF.
int32_t CheckColour(int64_t value);
// The rights list as given: empty, or decimal codes joined by "&&".
std::string CheckRights(std::string_view text);
// An area code: any text that the module's code page (GB2312) can hold.
std::string CheckAreaCode(std::string_view text);
int CheckPort(int64_t value);
int CheckBusyTimeout(int64_t value);
// The grace: 1000 to 600000 ms (less would give up on a server that is merely slow).
int CheckGrace(int64_t value);

}  // namespace kestrum
