// Variant storage, conversions, late-bound calls and the class registry.
#include "platform/automation/Variant.h"

#include <map>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/automation/OleRegistry.h"
#include "platform/text/CodePage.h"

namespace plat {

// Converts and compares dynamically typed values, and creates and calls automation objects by
// name. Each conversion and comparison first follows a by-reference variant to its target, then
// switches on the type; a refusal goes through CannotConvert, which words the value with Describe.
// The registry is one process-wide map under a mutex, and a class must be in it before
// CreateOleObject asks for it. The object made comes back in a variant, and OleCall and OleGet
// pass through Call to its Invoke.
Variant::Variant(ByteArray bytes) : v_(std::make_shared<const ByteArray>(std::move(bytes))) {}

Variant Variant::Null() {
    Variant v;
    v.v_ = NullValue{};
    return v;
}

Variant Variant::FromUtf8(std::string_view utf8) {
    return Variant(Utf8ToWide(utf8));
}

Variant Variant::Ref(Variant& target) {
    Variant v;
    // Dereferencing first keeps references one level deep: a Ref to a variant that already refers
    // to x stores the address of x itself. Deref follows a single pointer and relies on this.
    v.v_ = &target.Deref();
    return v;
}

VarType Variant::Type() const {
    // AnsiText is the alternative after Variant*, so its index is 8, one past ByRef, and has no
    // VarType of its own. The cast below holds only while the other alternatives keep the order of
    // the enum.
    if (std::holds_alternative<AnsiText>(v_)) return VarType::String;
    return static_cast<VarType>(v_.index());
}

const Variant& Variant::Deref() const {
    if (auto p = std::get_if<Variant*>(&v_)) return **p;
    return *this;
}

Variant& Variant::Deref() {
    if (auto p = std::get_if<Variant*>(&v_)) return **p;
    return *this;
}

std::string Variant::Describe() const {
    const Variant& v = Deref();
    switch (v.Type()) {
        case VarType::Empty:
            return "(Empty)";
        case VarType::Null:
            return "(Null)";
        case VarType::Integer:
            return "Integer " + std::to_string(std::get<int32_t>(v.v_));
        case VarType::Boolean:
            return std::get<bool>(v.v_) ? "Boolean True" : "Boolean False";
        case VarType::String: {
            if (auto ansi = std::get_if<AnsiText>(&v.v_))
                return "String '" + AnsiToUtf8(ansi->bytes) + "'";
            // UTF-16 text may hold an unpaired surrogate, which has no UTF-8 form. Describe builds
            // the messages of other errors, so it catches the failure here rather than let it
            // replace the error being reported.
            try {
                return "String '" + WideToUtf8(std::get<std::u16string>(v.v_)) + "'";
            } catch (const EConvertError&) {
                return "String (invalid UTF-16)";
            }
        }
        case VarType::ByteArray:
            return "Byte array of " +
                   std::to_string(std::get<std::shared_ptr<const ByteArray>>(v.v_)->size()) +
                   " bytes";
        case VarType::Dispatch: {
            const auto& p = std::get<DispatchPtr>(v.v_);
            return p ? "Dispatch " + p->ClassName() : "Dispatch (nil)";
        }
        case VarType::ByRef:
            break;
    }
    return "(unknown)";
}

namespace {
// Being noreturn lets the switches of the conversions end in this call without a return value.
// Text "abc" asked for as an integer gives "could not convert variant String 'abc' into type
// Integer".
[[noreturn]] void CannotConvert(const Variant& v, const char* into) {
    throw EConvertError("could not convert variant " + v.Describe() + " into type " + into);
}
}  // namespace

std::u16string Variant::AsWide() const {
    const Variant& v = Deref();
    switch (v.Type()) {
        case VarType::Empty:
            return {};
        case VarType::Integer:
            return Utf8ToWide(std::to_string(std::get<int32_t>(v.v_)));
        case VarType::Boolean:
            return std::get<bool>(v.v_) ? u"True" : u"False";
        case VarType::String:
            if (auto ansi = std::get_if<AnsiText>(&v.v_)) return AnsiToWide(ansi->bytes);
            return std::get<std::u16string>(v.v_);
        default:
            CannotConvert(v, "String");
    }
}

AnsiString Variant::AsAnsiString() const {
    const Variant& v = Deref();
    // GB2312 text is returned byte for byte. Other types, integers and booleans among them, take
    // their wording from AsWide, which also refuses null, objects and byte arrays.
    if (auto ansi = std::get_if<AnsiText>(&v.v_)) return ansi->bytes;
    if (auto wide = std::get_if<std::u16string>(&v.v_)) return WideToAnsi(*wide);
    return WideToAnsi(v.AsWide());
}

std::string Variant::AsUtf8() const {
    const Variant& v = Deref();
    if (auto ansi = std::get_if<AnsiText>(&v.v_)) return AnsiToUtf8(ansi->bytes);
    return WideToUtf8(v.AsWide());
}

int32_t Variant::AsInteger() const {
    const Variant& v = Deref();
    switch (v.Type()) {
        case VarType::Empty:
            return 0;
        case VarType::Integer:
            return std::get<int32_t>(v.v_);
        case VarType::Boolean:
            // True is -1, all bits set, as in automation's own booleans; testing the result
            // against 1 would miss it.
            return std::get<bool>(v.v_) ? -1 : 0;
        case VarType::String: {
            // Only ASCII text can hold a decimal integer.
            std::string ascii;
            if (auto ansi = std::get_if<AnsiText>(&v.v_)) {
                for (char c : ansi->bytes) {
                    // Where char is signed, the byte 0xB0 reads as -80 and would pass a plain
                    // comparison with 0x80, hence the cast.
                    if (static_cast<unsigned char>(c) >= 0x80) CannotConvert(v, "Integer");
                }
                ascii = ansi->bytes;
            } else {
                for (char16_t c : std::get<std::u16string>(v.v_)) {
                    // Checked before narrowing: U+0131 cut to eight bits would be 0x31, the digit
                    // 1.
                    if (c >= 0x80) CannotConvert(v, "Integer");
                    ascii += static_cast<char>(c);
                }
            }
            try {
                return StrToInt(Trim(ascii));
            } catch (const EConvertError&) {
                // The parser's error is replaced by one that describes the whole variant, so each
                // failed conversion reads alike.
                CannotConvert(v, "Integer");
            }
        }
        default:
            CannotConvert(v, "Integer");
    }
}

bool Variant::AsBoolean() const {
    const Variant& v = Deref();
    switch (v.Type()) {
        case VarType::Empty:
            return false;
        case VarType::Integer:
            return std::get<int32_t>(v.v_) != 0;
        case VarType::Boolean:
            return std::get<bool>(v.v_);
        // Text is refused here, even "True" or "1", although AsInteger does parse text.
        default:
            CannotConvert(v, "Boolean");
    }
}

const ByteArray& Variant::AsByteArray() const {
    // The temporary pointer ends with this statement, but the variant still owns the array. The
    // reference is good only until that variant is changed or destroyed; ShareByteArray gives a
    // pointer that keeps the bytes alive.
    return *ShareByteArray();
}

std::shared_ptr<const ByteArray> Variant::ShareByteArray() const {
    const Variant& v = Deref();
    if (v.Type() != VarType::ByteArray) CannotConvert(v, "Byte array");
    return std::get<std::shared_ptr<const ByteArray>>(v.v_);
}

DispatchPtr Variant::AsDispatch() const {
    const Variant& v = Deref();
    // A Dispatch variant holding no object fails too, so a caller never receives a null pointer.
    if (v.Type() != VarType::Dispatch || !std::get<DispatchPtr>(v.v_)) {
        CannotConvert(v, "Dispatch");
    }
    return std::get<DispatchPtr>(v.v_);
}

bool Variant::operator==(const Variant& other) const {
    const Variant& a = Deref();
    const Variant& b = other.Deref();
    // Compares contents; the general comparison at the end would compare the shared pointers,
    // making equal bytes in two separate arrays differ.
    if (a.Type() == VarType::ByteArray && b.Type() == VarType::ByteArray) {
        return a.AsByteArray() == b.AsByteArray();
    }
    // Text in the two forms: GB2312 maps one to one onto its characters, so the GB2312 side
    // converted compares exactly.
    if (a.v_.index() != b.v_.index() && a.Type() == VarType::String &&
        b.Type() == VarType::String) {
        return a.AsWide() == b.AsWide();
    }
    // Different alternatives are unequal without any conversion, so Integer 1 is not equal to
    // Boolean True. Two nulls are equal, unlike in SQL.
    return a.v_ == b.v_;
}

// ---- Registry --------------------------------------------------------------------------

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, OleFactory> classes;  // key: upper-cased ProgID
};
Registry& TheRegistry() {
    // Built on first use, so a class may be registered even from another file's static
    // initializer.
    static Registry registry;
    return registry;
}
}  // namespace

void RegisterOleClass(std::string progid, OleFactory factory) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Every lookup must upper-case its ProgID in the same way, or it would miss this key.
    r.classes[UpperCase(progid)] = std::move(factory);
}

void UnregisterOleClass(std::string_view progid) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.classes.erase(UpperCase(progid));
}

bool IsOleClassRegistered(std::string_view progid) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.classes.count(UpperCase(progid)) != 0;
}

Variant CreateOleObject(std::string_view progid) {
    OleFactory factory;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.classes.find(UpperCase(progid));
        if (it == r.classes.end()) {
            throw EOleError("invalid class string: no automation class is registered as '" +
                            std::string(progid) + "'");
        }
        // The factory is copied out and run after the lock is released. The mutex is not
        // recursive, so a factory that itself registered or created a class would otherwise
        // deadlock.
        factory = it->second;
    }
    DispatchPtr object = factory();
    if (!object) throw EOleError("the server of '" + std::string(progid) + "' made no object");
    return Variant(std::move(object));
}

namespace {
Variant Call(const Variant& object, std::string_view member, InvokeKind kind,
             std::vector<Variant>& args) {
    const Variant& target = object.Deref();
    // A variant of type Dispatch may still hold no object; that is no object to call either.
    const bool isObject = target.Type() == VarType::Dispatch && !(target == Variant(DispatchPtr()));
    if (!isObject) {
        throw EOleError("cannot call '" + std::string(member) + "' on " + target.Describe() +
                        ": not an automation object");
    }
    DispatchPtr dispatch = target.AsDispatch();
    return dispatch->Invoke(member, kind, args);
}
}  // namespace

Variant OleCall(const Variant& object, std::string_view member, std::vector<Variant> args) {
    // The vector is this call's own copy, so what the object writes into a plain argument is lost
    // to the caller; a result comes back through an argument made with Variant::Ref.
    return Call(object, member, InvokeKind::Method, args);
}

Variant OleGet(const Variant& object, std::string_view member, std::vector<Variant> args) {
    return Call(object, member, InvokeKind::PropertyGet, args);
}

}  // namespace plat
