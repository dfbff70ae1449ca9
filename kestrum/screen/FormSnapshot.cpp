// Building the picture of a form, control by control.
#include "kestrum/screen/FormSnapshot.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "kestrum/screen/TextPositions.h"
#include "platform/ui/ControlPath.h"
#include "platform/ui/ControlPicture.h"
#include "platform/ui/TForm.h"

namespace kestrum::screen {

namespace {

// LeftJustify and values outside the enumeration share the last return, so the page always gets a
// usable word.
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
    // Height 0 names no size, so a fixed 12 pixels stands in for it.
    if (height == 0) return 12;
    // Adding 2 before the division rounds to the nearest pixel: a cell height of 16 gives (64 + 2)
    // / 5 = 13, where plain division would give 12.
    return std::max(1, (height * 4 + 2) / 5);
}

// Box and Form share one name, so a form that is the child of another control is drawn as a plain
// box.
const char* KindName(plat::ControlKind kind) {
    switch (kind) {
        case plat::ControlKind::List:
            return "treelist";
        case plat::ControlKind::Edit:
            return "edit";
        case plat::ControlKind::Button:
            return "button";
        case plat::ControlKind::Radio:
            return "radio";
        case plat::ControlKind::Panel:
            return "panel";
        case plat::ControlKind::Label:
            return "label";
        case plat::ControlKind::Combo:
            return "combo";
        case plat::ControlKind::Box:
        case plat::ControlKind::Form:
            return "box";
        case plat::ControlKind::Graphic:
            break;
    }
    return "graphic";
}

void WriteCaptionParts(JsonWriter& out, const plat::CaptionParts& caption) {
    // Here and in the other objects of this picture the members are written in byte order of their
    // names, the order in which nlohmann::json dumps an object by default. Put a new member in its
    // place in that order.
    out.BeginObject();
    out.Member("after", DisplayText(caption.after));
    out.Member("before", DisplayText(caption.before));
    out.Member("key", DisplayText(caption.key));
    out.EndObject();
}

// A colour as CSS writes it ("#rrggbb", or "transparent" for none), without a string made
// for it: a picture writes two for every cell.
struct CssText {
    // The longest text, "transparent", takes 11 of the 12 characters. Readers go by size, not by a
    // terminating zero.
    char text[12];
    size_t size;
    // The view points into this object. Used on a temporary, it is valid until the end of the full
    // expression, which is enough for a call to Member but not for keeping the view in a variable.
    std::string_view View() const { return {text, size}; }
};

CssText CssColourText(int32_t colour) {
    CssText written{};
    // clNone stands for no colour, so it is caught before ColorToRGB is asked for its parts.
    if (colour == plat::clNone) {
        constexpr std::string_view kNone = "transparent";
        kNone.copy(written.text, kNone.size());
        written.size = kNone.size();
        return written;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const uint32_t rgb = plat::ColorToRGB(colour);
    written.text[0] = '#';
    // The lowest byte is red and is written first, as CSS wants it: a resolved value of 0xFF8040
    // gives "#4080ff".
    for (int i = 0; i < 3; ++i) {
        const uint32_t part = (rgb >> (8 * i)) & 0xFF;
        written.text[1 + 2 * i] = kHex[part >> 4];
        written.text[2 + 2 * i] = kHex[part & 0xF];
    }
    written.size = 7;
    return written;
}

void WriteColumns(JsonWriter& out, const plat::ListParts& list) {
    out.BeginArray();
    for (const plat::ListColumnPicture& column : list.columns) {
        out.BeginObject();
        out.Member("align", AlignmentName(column.alignment));
        out.Member("caption", DisplayText(column.caption));
        out.Member("headerAlign", AlignmentName(column.headerAlignment));
        out.Member("minWidth", column.minWidth);
        out.Member("visible", column.visible);
        out.Member("width", column.width);
        out.EndObject();
    }
    out.EndArray();
}

// The rows in view, as the list painted them: [{"cells": [...], "index": n}].
void WriteRows(JsonWriter& out, const plat::ListParts& list) {
    out.BeginArray();
    bool inRow = false;
    int row = 0;
    for (const plat::PaintedCell& cell : list.cells) {
        // A new object starts when the row number changes, so the cells of a row must stand next
        // to each other in the list. Cells of rows 4, 4 and 5 give two objects, with index 4 and 5
        // and with two cells and one.
        if (!inRow || cell.Row != row) {
            if (inRow) {
                out.EndArray();
                // The index follows the cells, so the finished row must be closed while row still
                // holds its number. Only then is row set to the next one.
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
    // No change of row follows the last cell, so the last row is closed here. A list without
    // painted cells skips this and gives an empty array.
    if (inRow) {
        out.EndArray();
        out.Member("index", row);
        out.EndObject();
    }
    out.EndArray();
}

bool HasVisibleChild(const plat::TControl& control) {
    // Only a windowed control is a TWinControl, so this test must come before the cast. Control
    // relies on it too: it makes the same cast only after this function has returned true.
    if (!control.IsWindowed()) return false;
    const auto& container = static_cast<const plat::TWinControl&>(control);
    for (int i = 0; i < container.GetControlCount(); ++i) {
        if (container.GetControl(i)->Visible()) return true;
    }
    return false;
}

// One picture being written, with what its controls share: the handles of the form's
// controls, and the font written last, which most controls repeat.
class Picture {
  public:
    Picture(JsonWriter& out, plat::TForm& form) : out_(out), form_(form), ids_(form) {}

    // {"activeControl", "caption", "centred", ..., "width"}
    void Form(int id, int shown) {
        plat::ControlPicture picture;
        form_.Describe(picture);
        // A description without form parts falls back to the defaults of FormParts, so the frame
        // members below are written in every case.
        const plat::FormParts frame = picture.form.value_or(plat::FormParts{});
        const plat::TWinControl* active = form_.ActiveControl();
        out_.BeginObject();
        out_.Key("activeControl");
        if (active) {
            // This handle comes from the same ids_ as the "id" of each control, so the page can
            // match the two. Null says that no control is active.
            out_.String(DisplayText(ids_.Of(*active)));
        } else {
            out_.Null();
        }
        out_.Member("caption", DisplayText(picture.text));
        out_.Member("centred", frame.centred);
        out_.Member("closeBox", frame.closeBox);
        out_.Member("color", CssColourText(picture.color).View());
        out_.Key("controls");
        // The whole tree is written from here: Children calls Control for each visible child, and
        // Control calls Children again for a control that has visible children of its own.
        Children(form_);
        out_.Key("font");
        Font(picture.font);
        out_.Member("frameless", frame.frameless);
        out_.Member("height", picture.height);
        out_.Member("id", id);
        out_.Member("left", picture.left);
        out_.Member("maximizeBox", frame.maximizeBox);
        out_.Member("minimizeBox", frame.minimizeBox);
        out_.Member("name", DisplayText(form_.Name));
        out_.Member("shown", shown);
        out_.Member("sizeable", frame.sizeable);
        out_.Member("top", picture.top);
        out_.Member("width", picture.width);
        out_.EndObject();
    }

  private:
    // {"bold", "color", "italic", "name", "size", "strikeOut", "underline"}
    void Font(const plat::TFont& font) {
        // The text is built again only when the font differs from the one before. A run of
        // controls with fonts A, A, B, A builds it three times, since just the latest font is
        // remembered.
        if (!lastFont_ || !(font == *lastFont_)) {
            // The font goes into a writer of its own, not into out_, so that its finished text can
            // be kept and repeated.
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
            // The font and its text must change together, or a later control with an equal font
            // would get the wrong text.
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
            // A hidden child is left out together with everything below it, even children that are
            // themselves marked visible.
            if (child->Visible()) Control(*child);
        }
        out_.EndArray();
    }

    // A control's picture: what every control has, what its kind adds, and its visible
    // children.
    void Control(plat::TControl& control) {
        plat::ControlPicture picture;
        control.Describe(picture);
        // These pointers refer to parts inside the local picture and are null when the control has
        // no such part. They must not outlive this call.
        const plat::ListParts* list = picture.list ? &*picture.list : nullptr;
        const plat::EditParts* edit = picture.edit ? &*picture.edit : nullptr;
        const plat::PanelParts* panel = picture.panel ? &*picture.panel : nullptr;
        const plat::ControlKind kind = picture.kind;
        // A label or a panel shows its text as "caption", so the "text" member further down is
        // left out for it.
        const bool captioned = kind == plat::ControlKind::Label || kind == plat::ControlKind::Panel;

        out_.BeginObject();
        // "active" takes effectivelyEnabled, while "enabled" further down takes the control's own
        // flag. They are two values and the page gets both.
        out_.Member("active", picture.effectivelyEnabled);
        if (panel) {
            out_.Member("bevelInner", BevelName(panel->inner));
            out_.Member("bevelOuter", BevelName(panel->outer));
            out_.Member("bevelWidth", panel->bevelWidth);
            out_.Member("borderWidth", panel->borderWidth);
        }
        if (list) out_.Member("bordered", list->bordered);
        if (picture.caption) {
            out_.Key("caption");
            WriteCaptionParts(out_, *picture.caption);
        }
        if (captioned) out_.Member("caption", DisplayText(picture.text));
        if (kind == plat::ControlKind::Radio) out_.Member("checked", picture.checked);
        // The member is left out when there is nothing visible to put in it, so a reader must take
        // a missing "children" as none.
        if (HasVisibleChild(control)) {
            out_.Key("children");
            Children(static_cast<plat::TWinControl&>(control));
        }
        out_.Member("color", CssColourText(picture.color).View());
        if (list) {
            out_.Member("columnSizing", list->columnSizing);
            out_.Key("columns");
            WriteColumns(out_, *list);
            out_.Member("count", list->count);
        }
        out_.Member("enabled", picture.enabled);
        if (list) out_.Member("flat", list->flat);
        // Without an active control the pointer is null and equals no control's address, so
        // "focused" is false everywhere.
        out_.Member("focused",
                    static_cast<const plat::TControl*>(form_.ActiveControl()) == &control);
        if (list) out_.Member("focusedRow", list->focusedRow);
        out_.Key("font");
        Font(picture.font);
        if (list) {
            out_.Member("gridColor", CssColourText(list->gridColor).View());
            out_.Member("headerHeight", list->headerHeight);
        }
        out_.Member("height", picture.height);
        if (!picture.hint.empty()) out_.Member("hint", DisplayText(picture.hint));
        out_.Member("id", DisplayText(ids_.Of(control)));
        out_.Member("kind", KindName(kind));
        out_.Member("left", picture.left);
        if (edit) {
            out_.Member("maxLength", edit->maxLength);
            out_.Member("readOnly", edit->readOnly);
        }
        if (list) {
            out_.Member("rowHeight", list->rowHeight);
            out_.Key("rows");
            WriteRows(out_, *list);
        }
        if (edit) {
            // Both ends of the selection are converted against picture.text itself, not against
            // its DisplayText form, because the offsets belong to the text the control holds.
            out_.Member("selEnd", CharIndexOf(picture.text, edit->selEnd));
            out_.Member("selStart", CharIndexOf(picture.text, edit->selStart));
        }
        if (list) out_.Member("showGrid", list->showGrid);
        // An edit's text, or any other control's that shows its text.
        if (!captioned && !picture.caption && !list) out_.Member("text", DisplayText(picture.text));
        out_.Member("top", picture.top);
        if (list) out_.Member("topRow", list->topRow);
        if (kind == plat::ControlKind::Label) out_.Member("transparent", picture.transparent);
        if (list) out_.Member("visibleRows", list->visibleRows);
        out_.Member("width", picture.width);
        out_.EndObject();
    }

    JsonWriter& out_;
    plat::TForm& form_;
    plat::ControlIds ids_;
    std::optional<plat::TFont> lastFont_;
    std::string lastFontText_;
};

}  // namespace

// The characters are copied into a string because the temporary that holds them ends with this
// statement.
std::string CssColour(int32_t colour) {
    return std::string(CssColourText(colour).View());
}

void WriteForm(JsonWriter& out, plat::TForm& form, int id, int shown) {
    // The Picture lives for this one call, so neither the handles nor the remembered font carry
    // over to another form or a later picture.
    Picture(out, form).Form(id, shown);
}

}  // namespace kestrum::screen
