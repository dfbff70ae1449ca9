// Byte-wise helpers on GB2312 strings.
#include "platform/text/AnsiString.h"

#include <charconv>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"

namespace plat {

AnsiString UpperCase(std::string_view text) {
    AnsiString result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

AnsiString IntToStr(long long value) {
    return std::to_string(value);
}

int StrToInt(std::string_view text) {
    // from_chars takes a minus sign but no plus sign: a plus is taken off here, and must then
    // be followed by a digit ("+-1" is no integer).
    std::string_view digits = text;
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus) digits.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool startsWithDigit = !digits.empty() && digits.front() >= '0' && digits.front() <= '9';
    const bool whole = error == std::errc() && end == digits.data() + digits.size() &&
                       !digits.empty() && (!plus || startsWithDigit);
    if (!whole) {
        const std::string shown = IsValidAnsi(text) ? AnsiToUtf8(text) : std::string("(bytes)");
        throw EConvertError("'" + shown + "' is not a valid integer value");
    }
    return value;
}

}  // namespace plat
