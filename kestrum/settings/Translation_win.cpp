// The messages' translation on Windows, which has no gettext: the catalogue of the user's
// language (a GNU .mo file, as msgfmt writes it for Linux) is read whole at the start and its
// messages looked up in a table. The language is the first the environment names as gettext
// reads it (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG, a "C" locale meaning English), else the
// user's own language in Windows (zh-CN); a catalogue is looked for under the full name
// (zh_CN), then the language (zh).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrum/settings/Translation.h"
#include "kestrum/system/WideText.h"

namespace kestrum {

namespace {

// The catalogue's translations, keyed by the English message. Filled once at the start,
// before any other thread runs, and only read afterwards.
std::unordered_map<std::string, std::string>& Catalogue() {
    static std::unordered_map<std::string, std::string> messages;
    return messages;
}

bool IsPlainLocale(std::string_view name) {
    return name == "C" || name == "POSIX" || name.starts_with("C.");
}

// The languages to try, in order: "zh_CN.UTF-8" gives zh_CN, then zh. As gettext does, a
// locale set to "C" shows English whatever LANGUAGE says (C.UTF-8 does not); with no locale set,
// the user's Windows language is the locale.
std::vector<std::string> Languages() {
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value && *value) {
            locale = value;
            break;
        }
    }
    // Only the plain "C" locale; C.UTF-8 takes LANGUAGE, as glibc's gettext does.
    if (locale == "C" || locale == "POSIX") return {};
    std::string named;
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        named = language;
        named = named.substr(0, named.find(':'));
    }
    if (named.empty()) named = locale;
    if (named.empty()) {
        wchar_t windows[LOCALE_NAME_MAX_LENGTH] = {};
        if (GetUserDefaultLocaleName(windows, LOCALE_NAME_MAX_LENGTH) > 0)
            named = system::Narrow(windows);
        for (char& c : named) {
            if (c == '-') c = '_';
        }
    }
    named = named.substr(0, named.find_first_of(".@"));
    if (named.empty() || IsPlainLocale(named)) return {};
    std::vector<std::string> languages{named};
    if (const size_t underscore = named.find('_'); underscore != std::string::npos)
        languages.push_back(named.substr(0, underscore));
    return languages;
}

// Reads a GNU message catalogue: a header of 32-bit words (magic, revision, count, offsets of
// the originals' and the translations' tables), each table a length and an offset per
// message. A file that is not one is passed over: the messages stay in English.
bool ReadCatalogue(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 28) return false;
    const auto word = [&](size_t at, bool swapped) -> uint32_t {
        const auto b = [&](size_t i) {
            return uint32_t(static_cast<unsigned char>(bytes[at + i]));
        };
        return swapped ? b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)
                       : b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0);
    };
    const bool swapped = word(0, false) != 0x950412DE;
    if (word(0, swapped) != 0x950412DE) return false;
    const uint32_t count = word(8, swapped);
    const uint32_t originals = word(12, swapped);
    const uint32_t translations = word(16, swapped);
    const auto text = [&](uint32_t table, uint32_t i, std::string_view& out) {
        const size_t entry = size_t(table) + size_t(i) * 8;
        if (entry + 8 > bytes.size()) return false;
        const uint32_t length = word(entry, swapped);
        const uint32_t offset = word(entry + 4, swapped);
        if (size_t(offset) + length > bytes.size()) return false;
        out = std::string_view(bytes).substr(offset, length);
        return true;
    };
    std::unordered_map<std::string, std::string> messages;
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view original, translation;
        if (!text(originals, i, original) || !text(translations, i, translation)) return false;
        // The header (the empty message) and the plural forms' extra texts are not used.
        if (original.empty()) continue;
        messages.emplace(std::string(original.substr(0, original.find('\0'))),
                         std::string(translation.substr(0, translation.find('\0'))));
    }
    Catalogue() = std::move(messages);
    return true;
}

}  // namespace

void StartTranslation(const std::filesystem::path& folder) {
    for (const std::string& language : Languages()) {
        if (ReadCatalogue(folder / language / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo")))
            return;
    }
}

const char* Translate(const char* message) {
    const auto& catalogue = Catalogue();
    if (catalogue.empty()) return message;
    const auto found = catalogue.find(message);
    return found == catalogue.end() || found->second.empty() ? message : found->second.c_str();
}

}  // namespace kestrum
