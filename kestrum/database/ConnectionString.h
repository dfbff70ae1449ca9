// The database setting: an SQLite file path or a PostgreSQL connection string, told apart by
// form, and the hiding of a PostgreSQL password wherever the setting is shown.
#pragma once

#include <string>
#include <string_view>

#include "kestrum/database/Database.h"

namespace kestrum {

// A PostgreSQL connection string is a URI ("postgresql://..." or "postgres://...") or
// keyword=value pairs ("host=... dbname=..."); anything else is an SQLite file path.
Backend BackendOf(std::string_view connection);

// The connection string with the value of its password (the URI's user:password@ part, a
// password= pair, a password query parameter) replaced by "***".
std::string RedactConnection(std::string_view connection);

// Text (a message of the server or of libpq) with every password of the connection string
// replaced by "***", as written in the string and as decoded from it.
std::string ScrubPasswords(std::string text, std::string_view connection);

}  // namespace kestrum
