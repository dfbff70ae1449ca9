// The messages' translation through glibc's gettext, for Linux. Only the category of messages
// is taken from the environment, so that the rest of the program keeps the "C" locale's
// numbers, character classes and times whatever the user's locale; the characters are
// C.UTF-8's, the host's own encoding.
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestrum/settings/Translation.h"

namespace kestrum {

namespace {

// The locale the environment names for messages, as setlocale reads it: LC_ALL, then
// LC_MESSAGES, then LANG; empty when none is set.
std::string_view MessagesLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

bool IsPlainLocale(std::string_view name) {
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

}  // namespace

void StartTranslation(const std::filesystem::path& folder) {
    // gettext converts every catalogue's messages into the character set of LC_CTYPE: in the
    // "C" locale that is ASCII, and the translated messages of the C library (strerror) and
    // of libpq would come out as question marks. C.UTF-8 classifies characters as "C" does.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!std::setlocale(LC_MESSAGES, "")) {
        // The locale the environment names is not generated on this machine (a fresh Debian
        // has C.UTF-8 alone until locale-gen makes others). gettext finds a language's
        // catalogue only through a locale other than "C", so the messages take C.UTF-8, which
        // every Debian has, and the named locale's language through LANGUAGE, unless the user
        // set LANGUAGE already.
        const std::string_view named = MessagesLocale();
        std::setlocale(LC_MESSAGES, "C.UTF-8");
        const char* language = std::getenv("LANGUAGE");
        if (!IsPlainLocale(named) && (!language || !*language))
            setenv("LANGUAGE", std::string(named).c_str(), 1);
    }
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
}

const char* Translate(const char* message) {
    return dgettext(kTextDomain, message);
}

}  // namespace kestrum
