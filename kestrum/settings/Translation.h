// The tools' and the command line's messages in the user's language. Each message is written
// in English where it is used and marked for the catalogue's extraction: _("...") where it is
// shown, N_("...") where it is only named and shown later through Translate. A message the
// catalogue of the user's language lacks is shown in English.
//
// This is the only place the program meets its translation mechanism: Translation_gettext.cpp
// (glibc's gettext) on Linux, a twin of it on Windows.
#pragma once

#include <filesystem>

namespace kestrum {

struct HostPaths;

// The catalogues' name: <folder>/<language>/LC_MESSAGES/kestrum.mo.
inline constexpr char kTextDomain[] = "kestrum";

// Chooses the language of messages from the environment, as gettext defines it (LANGUAGE,
// then LC_ALL, LC_MESSAGES, LANG), and looks for the catalogues in `folder`. Only the
// messages follow the environment: numbers, character classes and times stay as in the "C"
// locale, and every message, the system's own among them, is UTF-8. Call once, at the program's
// start, before any other thread runs; a program that never calls it (a test that runs the tools in
// its own process) shows every message in English.
void StartTranslation(const std::filesystem::path& folder);

// The message in the user's language (UTF-8), or `message` itself when the catalogue has no
// translation of it. The result stays valid for as long as the program runs.
const char* Translate(const char* message);

// Where the program's catalogues lie: share/locale of the installation the program runs
// from, or the locale folder of the build tree it was built in.
std::filesystem::path CatalogueFolder(const HostPaths& paths);

}  // namespace kestrum

#define _(message) ::kestrum::Translate(message)
#define N_(message) message
