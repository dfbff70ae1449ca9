// A small scanner over PostgreSQL's lexical structure: it knows strings, identifiers,
// comments and dollar quotes, which is all it takes to find the semicolons that end
// statements.
#include "kestrum/database/PgStatementText.h"

#include <cctype>

namespace kestrum {

namespace {

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsIdentChar(char c) {
    return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

class Scanner {
  public:
    explicit Scanner(std::string_view sql) : s_(sql) {}

    // Skips blanks and comments; returns false at the end of the text.
    bool SkipBlanksAndComments() {
        while (i_ < s_.size()) {
            if (IsBlank(s_[i_])) {
                ++i_;
            } else if (s_.substr(i_, 2) == "--") {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (s_.substr(i_, 2) == "/*") {
                SkipBlockComment();
            } else {
                return true;
            }
        }
        return false;
    }

    // Advances over one token of a statement (or one character); returns true when the token
    // was a semicolon that ends the statement.
    bool NextIsTerminator() {
        const char c = s_[i_];
        if (c == ';') {
            ++i_;
            return true;
        }
        if (c == '\'') {
            const bool escapes = i_ > 0 && (s_[i_ - 1] == 'E' || s_[i_ - 1] == 'e') &&
                                 (i_ < 2 || !IsIdentChar(s_[i_ - 2]));
            SkipQuoted('\'', escapes);
        } else if (c == '"') {
            SkipQuoted('"', false);
        } else if (c == '$') {
            SkipDollar();
        } else if (IsIdentStart(c)) {
            // An E (or e) right before a quote opens an escape string; the quote is the
            // next token and looks back at it.
            while (i_ < s_.size() && IsIdentChar(s_[i_])) ++i_;
        } else {
            ++i_;
        }
        return false;
    }

    size_t Offset() const { return i_; }
    bool AtEnd() const { return i_ >= s_.size(); }

  private:
    void SkipBlockComment() {
        // Block comments nest in PostgreSQL.
        int depth = 0;
        while (i_ < s_.size()) {
            if (s_.substr(i_, 2) == "/*") {
                ++depth;
                i_ += 2;
            } else if (s_.substr(i_, 2) == "*/") {
                i_ += 2;
                if (--depth == 0) return;
            } else {
                ++i_;
            }
        }
    }

    void SkipQuoted(char quote, bool backslashEscapes) {
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (backslashEscapes && c == '\\') {
                i_ += 2;
                continue;
            }
            ++i_;
            if (c != quote) continue;
            if (i_ < s_.size() && s_[i_] == quote) {
                ++i_;  // a doubled quote stands for itself
                continue;
            }
            return;
        }
    }

    // $tag$ ... $tag$, the tag empty or an identifier without '$'. A '$' that does not open
    // such a quote ($1, or part of an identifier) is an ordinary character.
    void SkipDollar() {
        const bool insideIdentifier = i_ > 0 && IsIdentChar(s_[i_ - 1]);
        size_t j = i_ + 1;
        if (!insideIdentifier && j < s_.size() && IsIdentStart(s_[j])) {
            while (j < s_.size() && IsIdentChar(s_[j]) && s_[j] != '$') ++j;
        }
        if (insideIdentifier || j >= s_.size() || s_[j] != '$') {
            ++i_;
            return;
        }
        const std::string_view delimiter = s_.substr(i_, j - i_ + 1);
        const size_t close = s_.find(delimiter, j + 1);
        i_ = close == std::string_view::npos ? s_.size() : close + delimiter.size();
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

std::optional<size_t> SecondStatementOffset(std::string_view sql) {
    Scanner scanner(sql);
    bool inStatement = false;
    bool seenStatement = false;
    while (scanner.SkipBlanksAndComments()) {
        const size_t start = scanner.Offset();
        if (!inStatement) {
            if (sql[start] == ';') {  // an empty statement
                scanner.NextIsTerminator();
                continue;
            }
            if (seenStatement) return start;
            seenStatement = inStatement = true;
        }
        if (scanner.NextIsTerminator()) inStatement = false;
    }
    return std::nullopt;
}

namespace {

bool SameWord(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i]) return false;
    }
    return true;
}

}  // namespace

bool ReturnsRowsSurely(std::string_view sql) {
    Scanner scanner(sql);
    bool first = true;
    while (scanner.SkipBlanksAndComments()) {
        const size_t start = scanner.Offset();
        const char c = sql[start];
        if (scanner.NextIsTerminator()) return !first;
        if (first && c == '(') continue;
        if (!IsIdentStart(c)) {
            if (first) return false;
            continue;
        }
        // A word: its characters up to where the scanner stopped.
        const std::string_view word = sql.substr(start, scanner.Offset() - start);
        if (first) {
            if (!SameWord(word, "SELECT") && !SameWord(word, "VALUES") &&
                !SameWord(word, "TABLE")) {
                return false;
            }
            first = false;
            continue;
        }
        if (SameWord(word, "INTO")) return false;
    }
    return !first;
}

bool IsEmptyStatement(std::string_view sql) {
    Scanner scanner(sql);
    while (scanner.SkipBlanksAndComments()) {
        if (!scanner.NextIsTerminator()) return false;
    }
    return true;
}

}  // namespace kestrum
