// Telling the two kinds of database setting apart, and hiding PostgreSQL passwords. The
// parsing follows libpq's rules for keyword=value strings and postgresql:// URIs closely
// enough to find the password; libpq itself parses the string for connecting.
#include "kestrum/database/ConnectionString.h"

#include <cctype>
#include <optional>
#include <vector>

namespace kestrum {

namespace {

constexpr std::string_view kHidden = "***";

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

size_t SchemeLength(std::string_view text) {
    for (std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (StartsWithNoCase(text, scheme)) return scheme.size();
    }
    return 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// A password found in a connection string: where its text stands, and its value.
struct Secret {
    size_t begin = 0;
    size_t end = 0;
    std::string value;
};

// The password spans of a URI: in the user information and in query parameters.
std::vector<Secret> UriSecrets(std::string_view uri, size_t schemeLength) {
    std::vector<Secret> secrets;
    size_t p = schemeLength;
    size_t q = p;
    while (q < uri.size() && uri[q] != '@' && uri[q] != '/') ++q;
    if (q < uri.size() && uri[q] == '@') {
        const size_t colon = uri.find(':', p);
        if (colon != std::string_view::npos && colon < q) {
            secrets.push_back({colon + 1, q, PercentDecode(uri.substr(colon + 1, q - colon - 1))});
        }
    }
    const size_t query = uri.find('?');
    if (query == std::string_view::npos) return secrets;
    size_t at = query + 1;
    while (at <= uri.size()) {
        size_t next = uri.find('&', at);
        if (next == std::string_view::npos) next = uri.size();
        const std::string_view param = uri.substr(at, next - at);
        const size_t eq = param.find('=');
        if (eq != std::string_view::npos && PercentDecode(param.substr(0, eq)) == "password") {
            secrets.push_back({at + eq + 1, next, PercentDecode(param.substr(eq + 1))});
        }
        at = next + 1;
    }
    return secrets;
}

// The password values of keyword=value pairs; a value is a bare word or single-quoted, with
// backslash escapes in both forms.
std::vector<Secret> KeywordSecrets(std::string_view text) {
    std::vector<Secret> secrets;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const size_t keyBegin = i;
        while (i < text.size() && text[i] != '=' && !IsBlank(text[i])) ++i;
        const std::string_view keyword = text.substr(keyBegin, i - keyBegin);
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') break;  // not a pair: libpq will say so
        ++i;
        while (i < text.size() && IsBlank(text[i])) ++i;
        const size_t valueBegin = i;
        std::string value;
        if (i < text.size() && text[i] == '\'') {
            ++i;
            while (i < text.size() && text[i] != '\'') {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value.push_back(text[i++]);
            }
            if (i < text.size()) ++i;  // the closing quote
        } else {
            while (i < text.size() && !IsBlank(text[i])) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value.push_back(text[i++]);
            }
        }
        if (keyword == "password") secrets.push_back({valueBegin, i, std::move(value)});
    }
    return secrets;
}

std::vector<Secret> SecretsOf(std::string_view connection) {
    if (BackendOf(connection) != Backend::Postgres) return {};
    if (const size_t scheme = SchemeLength(connection)) return UriSecrets(connection, scheme);
    return KeywordSecrets(connection);
}

}  // namespace

Backend BackendOf(std::string_view connection) {
    const std::string_view text = TrimBlanks(connection);
    if (SchemeLength(text) > 0) return Backend::Postgres;
    // keyword=value: a word of letters and underscores, then (after blanks) an equals sign.
    size_t i = 0;
    while (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        ++i;
    if (i == 0) return Backend::Sqlite;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i < text.size() && text[i] == '=' ? Backend::Postgres : Backend::Sqlite;
}

std::string RedactConnection(std::string_view connection) {
    std::string out(connection);
    const std::vector<Secret> secrets = SecretsOf(connection);
    // Replace from the back so that earlier spans keep their offsets.
    for (auto it = secrets.rbegin(); it != secrets.rend(); ++it) {
        out.replace(it->begin, it->end - it->begin, kHidden);
    }
    return out;
}

std::string ScrubPasswords(std::string text, std::string_view connection) {
    for (const Secret& secret : SecretsOf(connection)) {
        for (std::string_view value :
             {std::string_view(secret.value),
              connection.substr(secret.begin, secret.end - secret.begin)}) {
            if (value.empty()) continue;
            for (size_t at = text.find(value); at != std::string::npos;
                 at = text.find(value, at + kHidden.size())) {
                text.replace(at, value.size(), kHidden);
            }
        }
    }
    return text;
}

}  // namespace kestrum
