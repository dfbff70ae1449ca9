// The database setting: an SQLite file path or a PostgreSQL connection string, told apart by
// form, and the hiding of a PostgreSQL password wherever the setting is shown. libpq reads
// a PostgreSQL string (PQconninfoParse); these calls load it when they meet one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kestrum/database/Database.h"

namespace kestrum {

// A PostgreSQL connection string is a URI ("postgresql://..." or "postgres://...") or
// keyword=value pairs ("host=... dbname=..."); anything else is an SQLite file path.
Backend BackendOf(std::string_view connection);

// The keywords a PostgreSQL connection string names, with their values as libpq reads them
// (a URI's parts under their keywords, quotes and escapes undone). Empty when libpq cannot
// read the string (connecting then says why). Raises DatabaseError when libpq cannot be
// loaded.
std::optional<std::map<std::string, std::string>> ConnectionKeywords(std::string_view connection);

// The connection string as it may be shown. A string without a password is shown as it is;
// one with a password (the URI's user:password@ part, a password= pair, a password query
// parameter) as the keyword=value pairs libpq reads from it, the password "***"; one that
// libpq cannot read, or when libpq cannot be loaded, is not shown at all. An SQLite path is
// shown as it is.
std::string RedactConnection(std::string_view connection);

// Text (a message of the server or of libpq) with the password of the connection string
// replaced by "***", as libpq reads it and as it may be written in the string.
std::string ScrubPasswords(std::string text, std::string_view connection);

}  // namespace kestrum
