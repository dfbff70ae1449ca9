// Telling the two kinds of database setting apart, and hiding PostgreSQL passwords. libpq
// itself reads a PostgreSQL string (PQconninfoParse), here as when it connects, so that the
// password hidden is exactly the one it would send.
#include "kestrum/database/ConnectionString.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "kestrum/database/Libpq.h"

namespace kestrum {

namespace {

constexpr std::string_view kHidden = "***";
constexpr std::string_view kPassword = "password";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsUri(std::string_view text) {
    return StartsWithNoCase(text, "postgresql://") || StartsWithNoCase(text, "postgres://");
}

// The keywords libpq reads from the string, in libpq's order, each with its value; nullopt
// when it cannot read the string.
using Options = std::vector<std::pair<std::string, std::string>>;
std::optional<Options> Parse(std::string_view connection) {
    LoadLibpq();
    const std::string text(connection);
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(text.c_str(), &error);
    // The message may quote a part of the string, the password among them: it is not kept.
    if (error) PQfreemem(error);
    if (!parsed) return std::nullopt;
    Options options;
    for (const PQconninfoOption* option = parsed; option->keyword; ++option) {
        if (option->val) options.emplace_back(option->keyword, option->val);
    }
    PQconninfoFree(parsed);
    return options;
}

// A value as a keyword=value string writes it: bare when it can be, else single-quoted with
// its quotes and backslashes escaped.
std::string Written(const std::string& value) {
    bool bare = !value.empty();
    for (char c : value) bare = bare && !IsBlank(c) && c != '\'' && c != '\\';
    if (bare) return value;
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// A value as a URI writes it, every byte but the unreserved ones percent-encoded.
std::string PercentEncoded(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
            continue;
        }
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

std::optional<std::string> PasswordOf(const Options& options) {
    for (const auto& [keyword, value] : options) {
        if (keyword == "password") return value;
    }
    return std::nullopt;
}

void ReplaceAll(std::string& text, std::string_view value) {
    if (value.empty()) return;
    for (size_t at = text.find(value); at != std::string::npos;
         at = text.find(value, at + kHidden.size())) {
        text.replace(at, value.size(), kHidden);
    }
}

}  // namespace

Backend BackendOf(std::string_view connection) {
    const std::string_view text = TrimBlanks(connection);
    if (IsUri(text)) return Backend::Postgres;
    // keyword=value: a word of letters and underscores, then (after blanks) an equals sign.
    size_t i = 0;
    while (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        ++i;
    if (i == 0) return Backend::Sqlite;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i < text.size() && text[i] == '=' ? Backend::Postgres : Backend::Sqlite;
}

std::optional<std::map<std::string, std::string>> ConnectionKeywords(std::string_view connection) {
    const std::optional<Options> options = Parse(connection);
    if (!options) return std::nullopt;
    return std::map<std::string, std::string>(options->begin(), options->end());
}

std::string RedactConnection(std::string_view connection) {
    if (BackendOf(connection) != Backend::Postgres) return std::string(connection);
    std::optional<Options> options;
    try {
        options = Parse(connection);
    } catch (const DatabaseError&) {
        return "(a PostgreSQL connection string, not shown: the PostgreSQL client library "
               "cannot be loaded)";
    }
    if (!options) return "(a PostgreSQL connection string that libpq cannot read, not shown)";
    if (!PasswordOf(*options)) return std::string(connection);
    // Where the server is first, then who connects, then the rest in libpq's order.
    constexpr std::string_view kFirst[] = {"host",   "hostaddr", "port",
                                           "dbname", "user",     "password"};
    const auto rank = [&](const std::string& keyword) {
        return std::find(std::begin(kFirst), std::end(kFirst), keyword) - std::begin(kFirst);
    };
    std::stable_sort(options->begin(), options->end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    std::string shown;
    for (const auto& [keyword, value] : *options) {
        if (!shown.empty()) shown += ' ';
        shown += keyword + "=" + (keyword == "password" ? std::string(kHidden) : Written(value));
    }
    return shown;
}

std::string ScrubPasswords(std::string text, std::string_view connection) {
    if (BackendOf(connection) != Backend::Postgres) return text;
    std::optional<Options> options;
    try {
        options = Parse(connection);
    } catch (const DatabaseError&) {
        return text;  // no connection was made, so no message can hold its password
    }
    if (!options) {
        // libpq's message on a string it cannot read may quote a part of it.
        const bool named = std::search(connection.begin(), connection.end(), kPassword.begin(),
                                       kPassword.end(), [](char a, char b) {
                                           return std::tolower(static_cast<unsigned char>(a)) == b;
                                       }) != connection.end();
        return named ? "libpq cannot read the connection string (its message is not shown: it "
                       "may quote a part of the password)"
                     : text;
    }
    const std::optional<std::string> password = PasswordOf(*options);
    if (!password) return text;
    // The longer forms first, so that a shorter one does not leave a part of them behind.
    std::vector<std::string> forms = {Written(*password), PercentEncoded(*password), *password};
    std::sort(forms.begin(), forms.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& form : forms) ReplaceAll(text, form);
    return text;
}

}  // namespace kestrum
