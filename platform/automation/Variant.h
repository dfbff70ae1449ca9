// Automation variants: empty, null, 32-bit integer, boolean, text held as UTF-16 (as a BSTR),
// byte array, dispatch object, or a reference to another variant (an argument by reference).
// OleVariant is the same type; the name is kept where code speaks of automation values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/automation/Dispatch.h"
#include "platform/text/AnsiString.h"

namespace plat {

enum class VarType { Empty, Null, Integer, Boolean, String, ByteArray, Dispatch, ByRef };

using ByteArray = std::vector<uint8_t>;

class PLATFORM_API Variant {
public:
    Variant() = default;
    Variant(int32_t value) : v_(value) {}  // NOLINT: implicit like the platform's variants
    Variant(bool value) : v_(value) {}     // NOLINT
    Variant(std::u16string text) : v_(std::move(text)) {}  // NOLINT
    Variant(ByteArray bytes);                               // NOLINT
    Variant(DispatchPtr object) : v_(std::move(object)) {}  // NOLINT
    Variant(IDispatch* object) : v_(DispatchPtr(object)) {}  // NOLINT
    Variant(const char*) = delete;  // say which code page: FromAnsi or FromUtf8

    static Variant Null();
    // Text from GB2312 bytes; raises EConvertError for bytes that are not GB2312.
    static Variant FromAnsi(std::string_view gb2312);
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
    std::variant<std::monostate, NullValue, int32_t, bool, std::u16string,
                 std::shared_ptr<const ByteArray>, DispatchPtr, Variant*>
        v_;
};

using OleVariant = Variant;

// Makes the automation object registered under progid. Raises EOleError naming the ProgID
// when no class is registered under it, or the factory's failure.
PLATFORM_API Variant CreateOleObject(std::string_view progid);

// Late-bound calls on a variant holding an object; raise EOleError when it holds none.
PLATFORM_API Variant OleCall(const Variant& object, std::string_view member,
                             std::vector<Variant> args = {});
PLATFORM_API Variant OleGet(const Variant& object, std::string_view member,
                            std::vector<Variant> args = {});

}  // namespace plat
