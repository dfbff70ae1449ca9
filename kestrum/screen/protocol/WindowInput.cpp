// Turning the page's events into the platform's user input.
#include "kestrum/screen/protocol/WindowInput.h"

#include <algorithm>
#include <cstdio>

#include "kestrum/screen/protocol/FormSnapshot.h"
#include "kestrum/screen/protocol/TextPositions.h"
#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/ControlPath.h"
#include "platform/ui/TForm.h"

namespace kestrum::screen {

using nlohmann::json;

BadInput::~BadInput() = default;

int IntegerInRange(const json& object, const char* name, long long min, long long max) {
    const auto it = object.find(name);
    const std::string field = std::string("\"") + name + "\"";
    if (it == object.end()) throw BadInput("the request has no " + field);
    if (!it->is_number_integer()) throw BadInput(field + " must be an integer, not " + it->dump());
    // A JSON integer is held signed, or unsigned past the signed range; its text is the
    // number as the page sent it.
    const bool inRange = it->is_number_unsigned()
                             ? it->get<unsigned long long>() <= static_cast<unsigned long long>(max)
                             : it->get<long long>() >= min && it->get<long long>() <= max;
    if (!inRange) {
        throw BadInput(field + " " + it->dump() + " is out of range (" + std::to_string(min) +
                       " to " + std::to_string(max) + ")");
    }
    return static_cast<int>(it->get<long long>());
}

namespace {

const json& Field(const json& event, const char* name) {
    const auto it = event.find(name);
    if (it == event.end()) throw BadInput(std::string("the event has no \"") + name + "\"");
    return *it;
}

int IntegerField(const json& event, const char* name) {
    Field(event, name);
    return IntegerInRange(event, name, -1000000000, 1000000000);
}

const std::string& TextField(const json& event, const char* name) {
    const json& value = Field(event, name);
    if (!value.is_string()) throw BadInput(std::string("\"") + name + "\" must be a string");
    return value.get_ref<const std::string&>();
}

// The text that an event types into an edit. No keyboard types a control character into
// one (Tab and Enter move the focus, a paste keeps its first line), and a stored relation
// holds none: the import refuses them alike.
const std::string& TypedField(const json& event, const char* name) {
    const std::string& text = TextField(event, name);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) continue;
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", byte);
        throw BadInput(std::string("\"") + name + "\" holds the control character " + code);
    }
    return text;
}

// The widest a list's column is made: wider than any screen shows.
constexpr int kMaxColumnWidth = 8192;

bool FlagField(const json& event, const char* name) {
    const auto it = event.find(name);
    if (it == event.end()) return false;
    if (!it->is_boolean()) throw BadInput(std::string("\"") + name + "\" must be true or false");
    return it->get<bool>();
}

// The control the page names: the handle it was given, as UTF-8.
plat::TControl* Target(plat::TForm& form, const json& event) {
    try {
        return plat::FindControl(form, plat::Utf8ToAnsi(TextField(event, "control")));
    } catch (const plat::EConvertError&) {
        return nullptr;  // no handle holds a character outside GB2312
    }
}

template <class T>
T* TargetOf(plat::TForm& form, const json& event) {
    return dynamic_cast<T*>(Target(form, event));
}

// The reason a text that holds a character outside GB2312 is refused, for the control it
// was meant for.
InputOutcome RefuseText(const std::string& text, const plat::TControl* control) {
    return {"“" + FirstCharacterOutsideGb2312(text) + "”不在 GB2312 字符集中，不能输入。",
            control ? DisplayText(plat::ControlId(*control)) : std::string()};
}

InputOutcome Key(plat::TForm& form, const json& event) {
    const int vk = IntegerField(event, "vk");
    if (vk < 1 || vk > 254) throw BadInput("\"vk\" must be a virtual-key code from 1 to 254");
    plat::TShiftState shift = 0;
    if (FlagField(event, "shift")) shift |= plat::ssShift;
    if (FlagField(event, "ctrl")) shift |= plat::ssCtrl;
    if (FlagField(event, "alt")) shift |= plat::ssAlt;
    if (!event.contains("text")) {
        form.UserKeyDown(static_cast<uint16_t>(vk), shift);
        return {};
    }
    // A key the page held back arrives with the characters it types.
    const std::string& text = TypedField(event, "text");
    plat::AnsiString gb2312;
    try {
        gb2312 = plat::Utf8ToAnsi(text);
    } catch (const plat::EConvertError&) {
        const plat::TControl* target = form.ActiveControl();
        form.UserKeyDown(static_cast<uint16_t>(vk), shift);
        return RefuseText(text, target);
    }
    form.UserKeyStroke(static_cast<uint16_t>(vk), shift, gb2312);
    return {};
}

// Text typed without a key of its own (an input method's committed text, a paste) goes to
// the edit that has the focus when it arrives, as typing it would.
InputOutcome TypedText(plat::TForm& form, const json& event) {
    const std::string& text = TypedField(event, "text");
    plat::AnsiString gb2312;
    try {
        gb2312 = plat::Utf8ToAnsi(text);
    } catch (const plat::EConvertError&) {
        return RefuseText(text, form.ActiveControl());
    }
    form.UserTypeText(gb2312);
    return {};
}

InputOutcome Edit(plat::TForm& form, const json& event) {
    const std::string& text = TypedField(event, "text");
    const int selStart = IntegerField(event, "selStart");
    const int selEnd = IntegerField(event, "selEnd");
    auto* edit = TargetOf<plat::TCustomEdit>(form, event);
    if (!edit) return {};
    plat::AnsiString gb2312;
    try {
        gb2312 = plat::Utf8ToAnsi(text);
    } catch (const plat::EConvertError&) {
        return RefuseText(text, edit);
    }
    const int start = ByteOffsetOf(gb2312, std::min(selStart, selEnd));
    const int end = ByteOffsetOf(gb2312, std::max(selStart, selEnd));
    if (gb2312 == edit->Text()) {
        // Only the caret or the selection moved: that is no edit, and the Modified flag
        // must stay as it is.
        if (form.ActiveControl() == edit) {
            edit->SetSelStart(start);
            edit->SetSelLength(end - start);
        }
        return {};
    }
    form.UserEdit(edit, gb2312, start, end - start);
    return {};
}

InputOutcome Row(plat::TForm& form, const json& event, bool doubleClick) {
    const int row = IntegerField(event, "row");
    auto* list = TargetOf<plat::TdxTreeList>(form, event);
    if (!list || row < 0 || row >= list->Count()) return {};
    if (doubleClick) {
        list->UserDblClickRow(row);
    } else {
        list->UserClickRow(row);
    }
    return {};
}

InputOutcome Scroll(plat::TForm& form, const json& event, bool absolute) {
    const int value = IntegerField(event, absolute ? "top" : "rows");
    auto* list = TargetOf<plat::TdxTreeList>(form, event);
    if (!list || !list->Showing() || !list->EffectivelyEnabled()) return {};
    list->UserScroll(absolute ? value - list->TopVisibleIndex() : value);
    return {};
}

InputOutcome ResizeColumn(plat::TForm& form, const json& event) {
    const int column = IntegerField(event, "column");
    // A drag beyond the window's edge may ask for more than a screen shows; the list keeps
    // a column at least as wide as its own minimum.
    const int width = std::min(IntegerField(event, "width"), kMaxColumnWidth);
    auto* list = TargetOf<plat::TdxTreeList>(form, event);
    if (list && list->Showing() && list->EffectivelyEnabled())
        list->UserResizeColumn(column, width);
    return {};
}

}  // namespace

InputOutcome ApplyInput(plat::TForm& form, const json& event) {
    if (!event.is_object()) throw BadInput("an event must be an object");
    const std::string& type = TextField(event, "type");
    if (type == "key") return Key(form, event);
    if (type == "text") return TypedText(form, event);
    if (type == "edit") return Edit(form, event);
    if (type == "click" || type == "dblclick") {
        plat::TControl* control = Target(form, event);
        if (!control) return {};
        if (type == "click") {
            form.UserClick(control);
        } else {
            form.UserDblClick(control);
        }
        return {};
    }
    if (type == "clickRow") return Row(form, event, false);
    if (type == "dblclickRow") return Row(form, event, true);
    if (type == "scroll") return Scroll(form, event, false);
    if (type == "scrollTo") return Scroll(form, event, true);
    if (type == "resizeColumn") return ResizeColumn(form, event);
    if (type == "close") {
        form.Close();
        return {};
    }
    throw BadInput("unknown event type \"" + type + "\"");
}

}  // namespace kestrum::screen
