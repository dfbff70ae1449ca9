// Building the picture of a form, control by control.
#include "kestrum/screen/FormSnapshot.h"

#include <algorithm>
#include <cstdio>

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

using nlohmann::json;

namespace {

const char* KindOf(const plat::TControl& control) {
    if (dynamic_cast<const plat::TdxTreeList*>(&control)) return "treelist";
    if (dynamic_cast<const plat::TCustomEdit*>(&control)) return "edit";
    if (dynamic_cast<const plat::TButton*>(&control)) return "button";
    if (dynamic_cast<const plat::TRadioButton*>(&control)) return "radio";
    if (dynamic_cast<const plat::TComboBox*>(&control)) return "combo";
    if (dynamic_cast<const plat::TPanel*>(&control)) return "panel";
    if (dynamic_cast<const plat::TLabel*>(&control)) return "label";
    return control.IsWindowed() ? "box" : "graphic";
}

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

json FontOf(const plat::TFont& font) {
    return json{{"name", DisplayText(font.Name)},
                {"size", FontPixels(font.Height)},
                {"color", CssColour(font.Color)},
                {"bold", (font.Style & plat::fsBold) != 0},
                {"italic", (font.Style & plat::fsItalic) != 0},
                {"underline", (font.Style & plat::fsUnderline) != 0},
                {"strikeOut", (font.Style & plat::fsStrikeOut) != 0}};
}

// A caption split around its accelerator: "修改(&M)" gives "修改(", "M", ")". "&&" is a
// literal ampersand; only the first marked character is the accelerator, and a mark after
// it is dropped as the system drops it. A marker byte never occurs inside a double-byte pair.
json CaptionParts(const plat::AnsiString& caption) {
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
    return json{{"before", DisplayText(parts[0])},
                {"key", DisplayText(parts[1])},
                {"after", DisplayText(parts[2])}};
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

void AddTreeList(plat::TdxTreeList& list, json& picture) {
    json columns = json::array();
    for (int i = 0; i < list.GetColumnCount(); ++i) {
        const plat::TdxTreeListColumn* column = list.Columns(i);
        columns.push_back(json{{"caption", DisplayText(column->Caption)},
                               {"width", column->Width},
                               {"minWidth", column->MinWidth},
                               {"visible", column->Visible},
                               {"align", AlignmentName(column->Alignment)},
                               {"headerAlign", AlignmentName(column->HeaderAlignment)}});
    }
    const int rowHeight = std::max(list.RowHeight, 1);
    const int rowsInView = std::clamp(
        (list.Height() - list.HeaderHeight + rowHeight - 1) / rowHeight, 1, kMaxPaintedRows);
    const int top = list.TopVisibleIndex();
    json rows = json::array();
    for (const plat::TdxPaintedCell& cell : list.PaintRows(top, rowsInView)) {
        if (rows.empty() || rows.back()["index"] != cell.Row)
            rows.push_back(json{{"index", cell.Row}, {"cells", json::array()}});
        rows.back()["cells"].push_back(json{{"column", cell.Column},
                                            {"text", DisplayText(cell.Text)},
                                            {"color", CssColour(cell.Color)},
                                            {"fontColor", CssColour(cell.FontColor)},
                                            {"align", AlignmentName(cell.Alignment)}});
    }
    const plat::TdxTreeListNode* focused = list.GetFocused();
    picture["columns"] = std::move(columns);
    picture["count"] = list.Count();
    picture["topRow"] = top;
    picture["rowHeight"] = rowHeight;
    picture["headerHeight"] = list.HeaderHeight;
    picture["visibleRows"] = list.VisibleRowCount();
    picture["focusedRow"] = focused ? focused->GetIndex() : -1;
    picture["showGrid"] = list.ShowGrid;
    picture["gridColor"] = CssColour(list.GridLineColor);
    picture["flat"] = list.LookAndFeel != plat::TdxLookAndFeel::Standard;
    picture["bordered"] = list.BorderStyle == plat::TdxBorderStyle::Single;
    picture["columnSizing"] = (list.Options & plat::aoColumnSizing) != 0;
    picture["rows"] = std::move(rows);
}

json SnapshotControl(plat::TControl& control, const plat::TForm& form) {
    json picture{{"id", ControlId(control)},
                 {"kind", KindOf(control)},
                 {"left", control.Left()},
                 {"top", control.Top()},
                 {"width", control.Width()},
                 {"height", control.Height()},
                 {"enabled", control.Enabled()},
                 {"active", control.EffectivelyEnabled()},
                 {"color", CssColour(control.Color())},
                 {"font", FontOf(control.Font())},
                 {"focused", static_cast<const plat::TControl*>(form.ActiveControl()) == &control}};
    if (control.EffectiveShowHint() && !control.Hint.empty())
        picture["hint"] = DisplayText(control.Hint);

    if (auto* list = dynamic_cast<plat::TdxTreeList*>(&control)) {
        AddTreeList(*list, picture);
    } else if (auto* edit = dynamic_cast<plat::TCustomEdit*>(&control)) {
        const plat::AnsiString text = edit->Text();
        picture["text"] = DisplayText(text);
        picture["selStart"] = CharIndexOf(text, edit->SelStart());
        picture["selEnd"] = CharIndexOf(text, edit->SelStart() + edit->SelLength());
        picture["maxLength"] = edit->MaxLength;
        picture["readOnly"] = edit->ReadOnly;
    } else if (auto* button = dynamic_cast<plat::TButton*>(&control)) {
        picture["caption"] = CaptionParts(button->Caption());
    } else if (auto* radio = dynamic_cast<plat::TRadioButton*>(&control)) {
        picture["caption"] = CaptionParts(radio->Caption());
        picture["checked"] = radio->Checked;
    } else if (auto* panel = dynamic_cast<plat::TPanel*>(&control)) {
        picture["caption"] = DisplayText(panel->Caption());
        picture["bevelOuter"] = BevelName(panel->BevelOuter);
        picture["bevelInner"] = BevelName(panel->BevelInner);
        picture["bevelWidth"] = panel->BevelWidth;
        picture["borderWidth"] = panel->BorderWidth;
    } else if (auto* label = dynamic_cast<plat::TLabel*>(&control)) {
        picture["caption"] = DisplayText(label->Caption());
        picture["transparent"] = label->Transparent;
    } else {
        picture["text"] = DisplayText(control.Text());
    }

    if (control.IsWindowed()) {
        auto& container = static_cast<plat::TWinControl&>(control);
        json children = json::array();
        for (int i = 0; i < container.GetControlCount(); ++i) {
            plat::TControl* child = container.GetControl(i);
            if (child->Visible()) children.push_back(SnapshotControl(*child, form));
        }
        if (!children.empty()) picture["children"] = std::move(children);
    }
    return picture;
}

}  // namespace

std::string CssColour(int32_t colour) {
    if (colour == plat::clNone) return "transparent";
    const uint32_t rgb = plat::ColorToRGB(colour);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb & 0xFF, (rgb >> 8) & 0xFF,
                  (rgb >> 16) & 0xFF);
    return text;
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

json SnapshotForm(plat::TForm& form, int id) {
    json children = json::array();
    for (int i = 0; i < form.GetControlCount(); ++i) {
        plat::TControl* child = form.GetControl(i);
        if (child->Visible()) children.push_back(SnapshotControl(*child, form));
    }
    const plat::TWinControl* active = form.ActiveControl();
    return json{{"id", id},
                {"name", DisplayText(form.Name)},
                {"caption", DisplayText(form.Caption())},
                {"left", form.Left()},
                {"top", form.Top()},
                {"width", form.ClientWidth()},
                {"height", form.ClientHeight()},
                {"centred", form.Position == plat::TPosition::ScreenCenter},
                {"sizeable", form.BorderStyle == plat::TFormBorderStyle::Sizeable},
                {"frameless", form.BorderStyle == plat::TFormBorderStyle::None},
                {"closeBox", (form.BorderIcons & plat::biSystemMenu) != 0},
                {"minimizeBox", (form.BorderIcons & plat::biMinimize) != 0},
                {"maximizeBox", (form.BorderIcons & plat::biMaximize) != 0},
                {"color", CssColour(form.Color())},
                {"font", FontOf(form.Font())},
                {"activeControl", active ? json(ControlId(*active)) : json(nullptr)},
                {"controls", std::move(children)}};
}

}  // namespace kestrum::screen
