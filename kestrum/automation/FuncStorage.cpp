// The members of Kestrum.FuncStorage.
#include "kestrum/automation/FuncStorage.h"

#include <stdexcept>

#include "platform/automation/Variant.h"
#include "platform/text/AnsiString.h"

namespace kestrum {

using plat::InvokeKind;
using plat::Variant;

namespace {

// Deref lets a handler read an argument the same way whether it came by value or by reference.
std::string TextOf(const Variant& argument) {
    return argument.Deref().AsUtf8();
}

// Whether text is the upper-case name, the ASCII letters a to z taken as upper case.
bool SameAsciiText(std::string_view text, std::string_view upper) {
    // Equal lengths are what keep upper[i] in range in the loop below.
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only a to z are shifted: in "Color-1" the 'o' (111) becomes 111 - 97 + 65 = 79, 'O',
        // while '-' and '1' are compared as they are. A lower-case letter in upper could never
        // match.
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
    }
    return true;
}

// A help topic names one file of the help folder, nothing outside it.
bool IsPlainFileName(std::string_view topic) {
    // The explicit length 3 keeps the NUL in the searched set; without it the literal would end at
    // the backslash. "a..b" passes, while "../a" is refused for its slash.
    return !topic.empty() && topic != "." && topic != ".." &&
           topic.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

FuncStorage::FuncStorage(std::shared_ptr<HostContext> context)
    : DispatchObject(kFuncStorageProgId), context_(std::move(context)) {
    // The handlers hold this and go through context_ at each call, so new settings or a new
    // presentation apply without recreating the object.
    Define("CustomParam", InvokeKind::PropertyGet, 1,
           [this](std::span<Variant> args) { return CustomParam(TextOf(args[0])); });
    Define("alert", InvokeKind::Method, 1, [this](std::span<Variant> args) {
        context_->Present().Alert(TextOf(args[0]));
        return Variant();
    });
    Define("ShowHint", InvokeKind::Method, 1, [this](std::span<Variant> args) {
        context_->Present().ShowHint(TextOf(args[0]));
        return Variant();
    });
    Define("getpym", InvokeKind::Method, 1, [this](std::span<Variant> args) {
        return Variant::FromUtf8(context_->Codes().Pinyin(TextOf(args[0])));
    });
    Define("getwbm", InvokeKind::Method, 1, [this](std::span<Variant> args) {
        return Variant::FromUtf8(context_->Codes().Wubi(TextOf(args[0])));
    });
    Define("HelpFile", InvokeKind::Method, 0, [this](std::span<Variant>) {
        return Variant::FromUtf8(context_->CurrentSettings().helpFolder.string());
    });
    Define("OpenHelp", InvokeKind::Method, 2, [this](std::span<Variant> args) {
        OpenHelp(TextOf(args[0]), TextOf(args[1]));
        return Variant();
    });
    // Rights may query the database when its last answer is two seconds old or more. With "1&&5"
    // in the settings and modifying refused, the caller gets "5".
    Define("rightparam", InvokeKind::Method, 0,
           [this](std::span<Variant>) { return Variant::FromUtf8(context_->Rights()); });
}

FuncStorage::~FuncStorage() = default;

Variant FuncStorage::CustomParam(const std::string& name) const {
    // Asked for every cell the list paints: the name is matched in place, without a copy.
    const Settings& settings = context_->CurrentSettings();
    // The names compared against must be written in upper case, since SameAsciiText folds only the
    // caller's text.
    if (SameAsciiText(name, "AREACODE")) return Variant::FromUtf8(settings.areaCode);
    if (SameAsciiText(name, "COLOR-1")) return Variant(settings.color1);
    if (SameAsciiText(name, "COLOR-2")) return Variant(settings.color2);
    if (SameAsciiText(name, "COLOR-5")) return Variant(settings.color5);
    // An unknown name, the empty one included, raises instead of yielding an empty value.
    throw std::invalid_argument("no host parameter named '" + name +
                                "' (the host has AreaCode, Color-1, Color-2 and Color-5)");
}

void FuncStorage::OpenHelp(const std::string& folder, const std::string& topic) const {
    // This must come before the path is joined: appending a topic that starts with a slash would
    // replace the folder instead of extending it.
    if (!IsPlainFileName(topic)) {
        throw std::invalid_argument("the help topic '" + topic + "' is not a file name");
    }
    HelpRequest request;
    request.folder = folder;
    request.topic = topic;
    request.file = request.folder / topic;
    std::error_code error;
    // The overload with an error code returns false for a missing or unreadable file instead of
    // throwing; the code itself is not looked at.
    request.exists = std::filesystem::is_regular_file(request.file, error);
    // The request is passed on even when the file does not exist, and the presentation decides how
    // to show that.
    context_->Present().OpenHelp(request);
}

}  // namespace kestrum
