// Building the picture of a form, control by control.
#include "kestrum/screen/FormSnapshot.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <typeinfo>
#include <vector>

#include "kestrum/screen/TextPositions.h"
#include "platform/treelist/TdxTreeList.h"
#include "platform/ui/TButton.h"
#include "platform/ui/TComboBox.h"
#include "platform/ui/TCustomEdit.h"
#include "platform/ui/TForm.h"
#include "platform/ui/TLabel.h"
#include "platform/ui/TPanel.h"
#include "platform/ui/TRadioButton.h"

namespace kestrum::screen {

namespace {

const char* AlignmentName(plat::TAlignment alignment) {
    switch (alignment) {
        case plat::TAlignment::RightJustify:
            return "right";
        case plat::TAlignment::Center:
            return "center";
        case plat::TAlignment::LeftJustify:
            break;
    }
    return "left";
}

const char* BevelName(plat::TBevelCut cut) {
    switch (cut) {
        case plat::TBevelCut::Lowered:
            return "lowered";
        case plat::TBevelCut::Raised:
            return "raised";
        case plat::TBevelCut::None:
            break;
    }
    return "none";
}

// The CSS size of a font: a negative height is the character height in pixels, a positive
// one the cell height, of which the character takes about four fifths.
int FontPixels(int height) {
    if (height < 0) return -height;
    if (height == 0) return 12;
    return std::max(1, (height * 4 + 2) / 5);
}

// A caption split around its accelerator: "修改(&M)" gives "修改(", "M", ")". "&&" is a
// literal ampersand; only the first marked character is the accelerator, and a mark after
// it is dropped as the system drops it. A marker byte never occurs inside a double-byte pair.
void WriteCaptionParts(JsonWriter& out, const plat::AnsiString& caption) {
    plat::AnsiString parts[3];  // before, the accelerator, after
    int part = 0;
    for (size_t at = 0; at < caption.size();) {
        if (caption[at] != '&') {
            parts[part] += caption[at++];
            continue;
        }
        if (at + 1 >= caption.size()) break;  // a trailing mark marks nothing
        if (caption[at + 1] == '&') {
            parts[part] += '&';
            at += 2;
            continue;
        }
        ++at;
        if (part != 0) continue;
        const size_t length = ByteOffsetOf(std::string_view(caption).substr(at), 1);
        parts[1] = caption.substr(at, length);
        at += length;
        part = 2;
    }
    out.BeginObject();
    out.Member("after", DisplayText(parts[2]));
    out.Member("before", DisplayText(parts[0]));
    out.Member("key", DisplayText(parts[1]));
    out.EndObject();
}

int ChildIndex(const plat::TWinControl& parent, const plat::TControl& child) {
    for (int i = 0; i < parent.GetControlCount(); ++i) {
        if (parent.GetControl(i) == &child) return i;
    }
    return -1;
}

std::string PathOf(const plat::TControl& control) {
    std::string path;
    for (const plat::TControl* c = &control; c->Parent() && !dynamic_cast<const plat::TForm*>(c);
         c = c->Parent()) {
        path = "." + std::to_string(ChildIndex(*c->Parent(), *c)) + path;
    }
    if (path.empty()) return "#";
    path[0] = '#';
    return path;
}

// A colour as CSS writes it ("#rrggbb", or "transparent" for none), without a string made
// for it: a picture writes two for every cell.
struct CssText {
    char text[12];
    size_t size;
    std::string_view View() const { return {text, size}; }
};

CssText CssColourText(int32_t colour) {
    CssText written{};
    if (colour == plat::clNone) {
        constexpr std::string_view kNone = "transparent";
        kNone.copy(written.text, kNone.size());
        written.size = kNone.size();
        return written;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const uint32_t rgb = plat::ColorToRGB(colour);
    written.text[0] = '#';
    for (int i = 0; i < 3; ++i) {
        const uint32_t part = (rgb >> (8 * i)) & 0xFF;
        written.text[1 + 2 * i] = kHex[part >> 4];
        written.text[2 + 2 * i] = kHex[part & 0xF];
    }
    written.size = 7;
    return written;
}

// Visits every control of the container, depth first, children in their visiting order.
template <class F>
void ForEachControl(const plat::TWinControl& container, F&& f) {
    for (int i = 0; i < container.GetControlCount(); ++i) {
        plat::TControl* child = container.GetControl(i);
        f(*child);
        if (child->IsWindowed()) ForEachControl(static_cast<const plat::TWinControl&>(*child), f);
    }
}

int NameCount(const plat::TForm& form, const plat::AnsiString& name) {
    int count = 0;
    ForEachControl(form, [&](const plat::TControl& c) { count += c.Name == name ? 1 : 0; });
    return count;
}

// Each object's keys are written in ascending byte order, as the document's dump orders them.

void WriteColumns(JsonWriter& out, plat::TdxTreeList& list) {
    out.BeginArray();
    for (int i = 0; i < list.GetColumnCount(); ++i) {
        const plat::TdxTreeListColumn* column = list.Columns(i);
        out.BeginObject();
        out.Member("align", AlignmentName(column->Alignment));
        out.Member("caption", DisplayText(column->Caption));
        out.Member("headerAlign", AlignmentName(column->HeaderAlignment));
        out.Member("minWidth", column->MinWidth);
        out.Member("visible", column->Visible);
        out.Member("width", column->Width);
        out.EndObject();
    }
    out.EndArray();
}

// The rows in view, as the list paints them: [{"cells": [...], "index": n}].
void WriteRows(JsonWriter& out, plat::TdxTreeList& list, int top, int rowHeight) {
    const int rowsInView = std::clamp(
        (list.Height() - list.HeaderHeight + rowHeight - 1) / rowHeight, 1, kMaxPaintedRows);
    out.BeginArray();
    bool inRow = false;
    int row = 0;
    for (const plat::TdxPaintedCell& cell : list.PaintRows(top, rowsInView)) {
        if (!inRow || cell.Row != row) {
            if (inRow) {
                out.EndArray();
                out.Member("index", row);
                out.EndObject();
            }
            inRow = true;
            row = cell.Row;
            out.BeginObject();
            out.Key("cells");
            out.BeginArray();
        }
        out.BeginObject();
        out.Member("align", AlignmentName(cell.Alignment));
        out.Member("color", CssColourText(cell.Color).View());
        out.Member("column", cell.Column);
        out.Member("fontColor", CssColourText(cell.FontColor).View());
        out.Member("text", DisplayText(cell.Text));
        out.EndObject();
    }
    if (inRow) {
        out.EndArray();
        out.Member("index", row);
        out.EndObject();
    }
    out.EndArray();
}

bool HasVisibleChild(const plat::TControl& control) {
    if (!control.IsWindowed()) return false;
    const auto& container = static_cast<const plat::TWinControl&>(control);
    for (int i = 0; i < container.GetControlCount(); ++i) {
        if (container.GetControl(i)->Visible()) return true;
    }
    return false;
}

// The kind of a control, and the part of it that the picture shows beyond what every
// control has: the first of these that it is.
struct KindParts {
    const char* name = nullptr;
    plat::TdxTreeList* list = nullptr;
    plat::TCustomEdit* edit = nullptr;
    plat::TButton* button = nullptr;
    plat::TRadioButton* radio = nullptr;
    plat::TPanel* panel = nullptr;
    plat::TLabel* label = nullptr;
    bool other = false;  // none of those: its text
};

// The kind of each control class, found by casts the first time the class is met: a picture
// asks it of every control, and a cast across the toolkit's library compares type names.
enum class Kind : uint8_t { List, Edit, Button, Radio, Panel, Label, Other };
struct ClassKind {
    // The class, and its name: a module's class goes with its library, and another class
    // may later lie where it lay.
    const std::type_info* type;
    std::string name;
    Kind kind;
    const char* pictureName;  // the picture's "kind"
};

ClassKind ClassKindOf(plat::TControl& control) {
    ClassKind found{&typeid(control), typeid(control).name(), Kind::Other, nullptr};
    const auto is = [&found](Kind kind, const char* pictureName) {
        found.kind = kind;
        found.pictureName = pictureName;
    };
    if (dynamic_cast<plat::TdxTreeList*>(&control)) {
        is(Kind::List, "treelist");
    } else if (dynamic_cast<plat::TCustomEdit*>(&control)) {
        is(Kind::Edit, "edit");
    } else if (dynamic_cast<plat::TButton*>(&control)) {
        is(Kind::Button, "button");
    } else if (dynamic_cast<plat::TRadioButton*>(&control)) {
        is(Kind::Radio, "radio");
    } else {
        if (dynamic_cast<plat::TPanel*>(&control)) {
            is(Kind::Panel, "panel");
        } else if (dynamic_cast<plat::TLabel*>(&control)) {
            is(Kind::Label, "label");
        } else {
            found.pictureName = control.IsWindowed() ? "box" : "graphic";
        }
        if (dynamic_cast<plat::TComboBox*>(&control)) found.pictureName = "combo";
    }
    return found;
}

KindParts KindPartsOf(plat::TControl& control) {
    thread_local std::vector<ClassKind> known;
    const std::type_info* type = &typeid(control);
    auto it = std::find_if(known.begin(), known.end(), [type](const ClassKind& k) {
        return k.type == type && k.name == type->name();
    });
    if (it == known.end()) it = known.insert(known.end(), ClassKindOf(control));
    KindParts kind;
    kind.name = it->pictureName;
    switch (it->kind) {
        case Kind::List:
            kind.list = static_cast<plat::TdxTreeList*>(&control);
            break;
        case Kind::Edit:
            kind.edit = static_cast<plat::TCustomEdit*>(&control);
            break;
        case Kind::Button:
            kind.button = static_cast<plat::TButton*>(&control);
            break;
        case Kind::Radio:
            kind.radio = static_cast<plat::TRadioButton*>(&control);
            break;
        case Kind::Panel:
            kind.panel = static_cast<plat::TPanel*>(&control);
            break;
        case Kind::Label:
            kind.label = static_cast<plat::TLabel*>(&control);
            break;
        case Kind::Other:
            kind.other = true;
            break;
    }
    return kind;
}

// One picture being written, with what its controls share: the names of the form's
// controls, counted once, and the font written last, which most controls repeat.
class Picture {
  public:
    Picture(JsonWriter& out, plat::TForm& form) : out_(out), form_(form) {
        ForEachControl(form, [&](const plat::TControl& c) { names_.push_back(c.Name); });
        std::sort(names_.begin(), names_.end());
    }

    // {"activeControl", "caption", "centred", ..., "width"}
    void Form(int id, int shown) {
        const plat::TWinControl* active = form_.ActiveControl();
        out_.BeginObject();
        out_.Key("activeControl");
        if (active) {
            out_.String(IdOf(*active));
        } else {
            out_.Null();
        }
        out_.Member("caption", DisplayText(form_.Caption()));
        out_.Member("centred", form_.Position == plat::TPosition::ScreenCenter);
        out_.Member("closeBox", (form_.BorderIcons & plat::biSystemMenu) != 0);
        out_.Member("color", CssColourText(form_.Color()).View());
        out_.Key("controls");
        Children(form_);
        out_.Key("font");
        Font(form_.Font());
        out_.Member("frameless", form_.BorderStyle == plat::TFormBorderStyle::None);
        out_.Member("height", form_.ClientHeight());
        out_.Member("id", id);
        out_.Member("left", form_.Left());
        out_.Member("maximizeBox", (form_.BorderIcons & plat::biMaximize) != 0);
        out_.Member("minimizeBox", (form_.BorderIcons & plat::biMinimize) != 0);
        out_.Member("name", DisplayText(form_.Name));
        out_.Member("shown", shown);
        out_.Member("sizeable", form_.BorderStyle == plat::TFormBorderStyle::Sizeable);
        out_.Member("top", form_.Top());
        out_.Member("width", form_.ClientWidth());
        out_.EndObject();
    }

  private:
    // ControlId, with the names counted once for the whole picture.
    std::string IdOf(const plat::TControl& control) const {
        if (&control == &form_) return "#";
        if (control.Name.empty()) return PathOf(control);
        const auto same =
            std::equal_range(names_.begin(), names_.end(), std::string_view(control.Name));
        return same.second - same.first == 1 ? DisplayText(control.Name) : PathOf(control);
    }

    // {"bold", "color", "italic", "name", "size", "strikeOut", "underline"}
    void Font(const plat::TFont& font) {
        if (!lastFont_ || !(font == *lastFont_)) {
            JsonWriter text;
            text.BeginObject();
            text.Member("bold", (font.Style & plat::fsBold) != 0);
            text.Member("color", CssColourText(font.Color).View());
            text.Member("italic", (font.Style & plat::fsItalic) != 0);
            text.Member("name", DisplayText(font.Name));
            text.Member("size", FontPixels(font.Height));
            text.Member("strikeOut", (font.Style & plat::fsStrikeOut) != 0);
            text.Member("underline", (font.Style & plat::fsUnderline) != 0);
            text.EndObject();
            lastFont_ = font;
            lastFontText_ = text.Take();
        }
        out_.Raw(lastFontText_);
    }

    // The visible children of a container, in their order.
    void Children(const plat::TWinControl& container) {
        out_.BeginArray();
        for (int i = 0; i < container.GetControlCount(); ++i) {
            plat::TControl* child = container.GetControl(i);
            if (child->Visible()) Control(*child);
        }
        out_.EndArray();
    }

    // A control's picture: what every control has, what its kind adds, and its visible
    // children.
    void Control(plat::TControl& control) {
        const KindParts kind = KindPartsOf(control);
        plat::TdxTreeList* list = kind.list;
        plat::TCustomEdit* edit = kind.edit;
        plat::TButton* button = kind.button;
        plat::TRadioButton* radio = kind.radio;
        plat::TPanel* panel = kind.panel;
        plat::TLabel* label = kind.label;
        const bool other = kind.other;
        const plat::AnsiString editText = edit ? edit->Text() : plat::AnsiString();
        const int rowHeight = list ? std::max(list->RowHeight, 1) : 0;
        const int top = list ? list->TopVisibleIndex() : 0;

        out_.BeginObject();
        out_.Member("active", control.EffectivelyEnabled());
        if (panel) {
            out_.Member("bevelInner", BevelName(panel->BevelInner));
            out_.Member("bevelOuter", BevelName(panel->BevelOuter));
            out_.Member("bevelWidth", panel->BevelWidth);
            out_.Member("borderWidth", panel->BorderWidth);
        }
        if (list) out_.Member("bordered", list->BorderStyle == plat::TdxBorderStyle::Single);
        if (button || radio) {
            out_.Key("caption");
            WriteCaptionParts(out_, button ? button->Caption() : radio->Caption());
        }
        if (panel) out_.Member("caption", DisplayText(panel->Caption()));
        if (label) out_.Member("caption", DisplayText(label->Caption()));
        if (radio) out_.Member("checked", radio->Checked);
        if (HasVisibleChild(control)) {
            out_.Key("children");
            Children(static_cast<plat::TWinControl&>(control));
        }
        out_.Member("color", CssColourText(control.Color()).View());
        if (list) {
            out_.Member("columnSizing", (list->Options & plat::aoColumnSizing) != 0);
            out_.Key("columns");
            WriteColumns(out_, *list);
            out_.Member("count", list->Count());
        }
        out_.Member("enabled", control.Enabled());
        if (list) out_.Member("flat", list->LookAndFeel != plat::TdxLookAndFeel::Standard);
        out_.Member("focused",
                    static_cast<const plat::TControl*>(form_.ActiveControl()) == &control);
        if (list) {
            const plat::TdxTreeListNode* focused = list->GetFocused();
            out_.Member("focusedRow", focused ? focused->GetIndex() : -1);
        }
        out_.Key("font");
        Font(control.Font());
        if (list) {
            out_.Member("gridColor", CssColourText(list->GridLineColor).View());
            out_.Member("headerHeight", list->HeaderHeight);
        }
        out_.Member("height", control.Height());
        if (control.EffectiveShowHint() && !control.Hint.empty())
            out_.Member("hint", DisplayText(control.Hint));
        out_.Member("id", IdOf(control));
        out_.Member("kind", kind.name);
        out_.Member("left", control.Left());
        if (edit) {
            out_.Member("maxLength", edit->MaxLength);
            out_.Member("readOnly", edit->ReadOnly);
        }
        if (list) {
            out_.Member("rowHeight", rowHeight);
            out_.Key("rows");
            WriteRows(out_, *list, top, rowHeight);
        }
        if (edit) {
            out_.Member("selEnd", CharIndexOf(editText, edit->SelStart() + edit->SelLength()));
            out_.Member("selStart", CharIndexOf(editText, edit->SelStart()));
        }
        if (list) out_.Member("showGrid", list->ShowGrid);
        if (edit) out_.Member("text", DisplayText(editText));
        if (other) out_.Member("text", DisplayText(control.Text()));
        out_.Member("top", control.Top());
        if (list) out_.Member("topRow", top);
        if (label) out_.Member("transparent", label->Transparent);
        if (list) out_.Member("visibleRows", list->VisibleRowCount());
        out_.Member("width", control.Width());
        out_.EndObject();
    }

    JsonWriter& out_;
    plat::TForm& form_;
    std::vector<std::string_view> names_;  // of every control of the form, sorted
    std::optional<plat::TFont> lastFont_;
    std::string lastFontText_;
};

}  // namespace

std::string CssColour(int32_t colour) {
    return std::string(CssColourText(colour).View());
}

std::string ControlId(const plat::TControl& control) {
    const plat::TForm* form = control.ParentForm();
    if (form == &control) return "#";
    if (!control.Name.empty() && form && NameCount(*form, control.Name) == 1)
        return DisplayText(control.Name);
    return PathOf(control);
}

plat::TControl* FindControl(plat::TForm& form, std::string_view id) {
    if (id == "#") return &form;
    if (id.empty() || id[0] != '#') {
        plat::TControl* found = nullptr;
        ForEachControl(form, [&](plat::TControl& c) {
            if (!found && DisplayText(c.Name) == id) found = &c;
        });
        return found && ControlId(*found) == id ? found : nullptr;
    }
    plat::TControl* control = &form;
    for (size_t at = 1; at < id.size();) {
        const size_t dot = std::min(id.find('.', at), id.size());
        int index = 0;
        for (size_t i = at; i < dot; ++i) {
            if (id[i] < '0' || id[i] > '9' || index > 100000) return nullptr;
            index = index * 10 + (id[i] - '0');
        }
        if (dot == at || !control->IsWindowed()) return nullptr;
        auto* container = static_cast<plat::TWinControl*>(control);
        if (index >= container->GetControlCount()) return nullptr;
        control = container->GetControl(index);
        at = dot + 1;
    }
    return control;
}

void WriteForm(JsonWriter& out, plat::TForm& form, int id, int shown) {
    Picture(out, form).Form(id, shown);
}

}  // namespace kestrum::screen
