// Automation variants: empty, null, 32-bit integer, boolean, text, byte array, dispatch object,
// or a reference to another variant (an argument by reference). Text is held in the form it
// was made from: UTF-16 (as a BSTR), or GB2312 bytes (FromAnsi, checked when made); the other
// form is converted when asked for, so GB2312 text taken in and read out again as GB2312 (a
// list's cells) is never converted.
// OleVariant is the same type; the name is kept where code speaks of automation values.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/automation/Dispatch.h"
#include "platform/text/AnsiString.h"
#include "platform/text/CodePage.h"

namespace plat {

enum class VarType { Empty, Null, Integer, Boolean, String, ByteArray, Dispatch, ByRef };

using ByteArray = std::vector<uint8_t>;

class PLATFORM_API Variant {
  public:
    Variant() = default;
    Variant(int32_t value) : v_(value) {}  // NOLINT: implicit like the platform's variants
    Variant(bool value) : v_(value) {}     // NOLINT
    Variant(std::u16string text) : v_(std::move(text)) {}    // NOLINT
    Variant(ByteArray bytes);                                // NOLINT
    Variant(DispatchPtr object) : v_(std::move(object)) {}   // NOLINT
    Variant(IDispatch* object) : v_(DispatchPtr(object)) {}  // NOLINT
    Variant(const char*) = delete;  // say which code page: FromAnsi or FromUtf8

    static Variant Null();
    // Text from GB2312 bytes; raises EConvertError for bytes that are not GB2312.
    static Variant FromAnsi(std::string_view gb2312);
    // The same, taking over a string that is not needed afterwards.
    template <class S>
    requires std::same_as<S, AnsiString>
    static Variant FromAnsi(S&& gb2312);
    // Text from bytes the caller knows to be GB2312 (a dataset's values, converted when they
    // were loaded, or a part of them cut at character boundaries): not looked at again.
    static Variant FromCheckedAnsi(std::string_view gb2312);
    static Variant FromUtf8(std::string_view utf8);
    // A by-reference argument pointing at target, which must outlive the call.
    static Variant Ref(Variant& target);

    VarType Type() const;
    bool IsEmpty() const { return Type() == VarType::Empty; }
    bool IsNull() const { return Type() == VarType::Null; }

    // The variant itself, or the one a by-reference variant points at.
    const Variant& Deref() const;
    Variant& Deref();

    // Conversions. Each raises EConvertError naming the value when it fails:
    // text: empty gives "", integers their decimal text, booleans "True"/"False", null and
    // objects and byte arrays fail; integer: empty gives 0, text must hold a decimal integer,
    // booleans give -1 and 0, null and objects fail.
    AnsiString AsAnsiString() const;
    std::string AsUtf8() const;
    std::u16string AsWide() const;
    int32_t AsInteger() const;
    bool AsBoolean() const;
    // The byte array, shared with every copy of the variant; fails for other types.
    const ByteArray& AsByteArray() const;
    std::shared_ptr<const ByteArray> ShareByteArray() const;
    DispatchPtr AsDispatch() const;

    // Equality as variants: same type and value; text compares exactly; a reference
    // compares its target.
    bool operator==(const Variant& other) const;

    // A short description for messages: "(Null)", "String 'abc'", "Integer 5".
    std::string Describe() const;

  private:
    struct NullValue {
        bool operator==(const NullValue&) const = default;
    };
    // Text made from GB2312 bytes, which are known to be valid GB2312.
    struct AnsiText {
        AnsiText() = default;
        explicit AnsiText(std::string text) : bytes(std::move(text)) {}
        explicit AnsiText(std::string_view text) : bytes(text) {}
        std::string bytes;
        bool operator==(const AnsiText&) const = default;
    };
    Variant(std::in_place_type_t<AnsiText>, std::string_view gb2312)
        : v_(std::in_place_type<AnsiText>, gb2312) {}
    // The alternatives up to Variant* are in the order of VarType.
    std::variant<std::monostate, NullValue, int32_t, bool, std::u16string,
                 std::shared_ptr<const ByteArray>, DispatchPtr, Variant*, AnsiText>
        v_;
};

using OleVariant = Variant;

// Inline: the lists of a window make one of these for every value they load. Each is defined
// before its first use, since a member of an imported class (on Windows) that is called
// before its inline definition counts as one the platform library exports.
inline Variant Variant::FromCheckedAnsi(std::string_view gb2312) {
    return Variant(std::in_place_type<AnsiText>, gb2312);
}

inline Variant Variant::FromAnsi(std::string_view gb2312) {
    // ASCII is GB2312; anything else is looked at closely (and refused naming the bytes).
    if (!IsAscii(gb2312) && !IsValidAnsi(gb2312)) CheckAnsi(gb2312);
    return FromCheckedAnsi(gb2312);
}

template <class S>
requires std::same_as<S, AnsiString> Variant Variant::FromAnsi(S&& gb2312) {
    if (!IsValidAnsi(gb2312)) CheckAnsi(gb2312);
    Variant v;
    v.v_.emplace<AnsiText>(std::move(gb2312));
    return v;
}

// Makes the automation object registered under progid. Raises EOleError naming the ProgID
// when no class is registered under it, or the factory's failure.
PLATFORM_API Variant CreateOleObject(std::string_view progid);

// Late-bound calls on a variant holding an object; raise EOleError when it holds none.
PLATFORM_API Variant OleCall(const Variant& object, std::string_view member,
                             std::vector<Variant> args = {});
PLATFORM_API Variant OleGet(const Variant& object, std::string_view member,
                            std::vector<Variant> args = {});

}  // namespace plat
