// Finding where a second statement starts in PostgreSQL SQL text, by PostgreSQL's lexical
// rules: a semicolon inside a string, a quoted identifier, a dollar-quoted string or a
// comment ends nothing.
#pragma once

#include <optional>
#include <string_view>

namespace kestrum {

// The byte offset at which a second statement starts, or none when the text holds at most
// one (blanks, comments and semicolons after the first statement are not a statement).
// Strings follow standard_conforming_strings = on: backslashes escape only in E'...'.
std::optional<size_t> SecondStatementOffset(std::string_view sql);

// True when the text holds nothing but blanks, comments and semicolons.
bool IsEmptyStatement(std::string_view sql);

// True when the statement is sure to return a result set, judged from its words alone: it
// starts (after blanks, comments and opening parentheses) with SELECT, VALUES or TABLE, and
// no word INTO follows (SELECT ... INTO makes a table and returns no rows). False says only
// that the words do not tell: the server must describe the statement.
bool ReturnsRowsSurely(std::string_view sql);

}  // namespace kestrum
