// The database and the table's columns as the tools' messages name them, in the user's
// language.
#pragma once

#include <string>
#include <string_view>

namespace kestrum {

// The database a connection describes itself as ("SQLite database FILE", "PostgreSQL
// database CONNECTION", DbConnection::Describe), told in the user's language; a description
// of another form is returned as it is.
std::string DatabaseName(std::string_view described);

// A column of p_qsgx (relationcode, relationname, spell, fivestrokes) as a message names it:
// its field name in English, the window's caption (亲属编码 ...) in Chinese. Any other text
// is returned as it is.
std::string_view ColumnName(std::string_view column);

}  // namespace kestrum
