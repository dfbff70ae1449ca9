// Building the picture of a form, control by control.
#include "kestrum/screen/protocol/FormSnapshot.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "kestrum/screen/protocol/TextPositions.h"
#include "platform/ui/ControlPath.h"
#include "platform/ui/ControlPicture.h"
#include "platform/ui/TForm.h"

namespace kestrum::screen {

namespace {

// LeftJustify leaves the switch for the last return, so a value outside the three names reads
// "left" too.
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
    // Adding 2 before dividing by 5 rounds to the nearest pixel: a cell height of 16 gives 66 / 5
    // = 13 (from 12.8), one of 13 gives 54 / 5 = 10 (from 10.4).
    return std::max(1, (height * 4 + 2) / 5);
}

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
        // Box and Form share one name; Graphic, and any value not listed, falls to the last
        // return.
        case plat::ControlKind::Box:
        case plat::ControlKind::Form:
            return "box";
        case plat::ControlKind::Graphic:
            break;
    }
    return "graphic";
}

void WriteCaptionParts(JsonWriter& out, const plat::CaptionParts& caption) {
    out.BeginObject();
    out.Member("after", DisplayText(caption.after));
    out.Member("before", DisplayText(caption.before));
    out.Member("key", DisplayText(caption.key));
    out.EndObject();
}

// A colour as CSS writes it ("#rrggbb", or "transparent" for none), without a string made
// for it: a picture writes two for every cell.
struct CssText {
    // Room for "transparent", the longest text at 11 characters. The length is in size; readers go
    // by that and not by a terminator.
    char text[12];
    size_t size;
    // The view points into this object. Used on a temporary, as in the Put calls below, it holds
    // only until the end of that statement.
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
    // The lowest byte is red and is written first. For rgb 0xC08040 the parts are 0x40, 0x80 and
    // 0xC0, which fill positions 1-2, 3-4 and 5-6: "#4080c0".
    for (int i = 0; i < 3; ++i) {
        const uint32_t part = (rgb >> (8 * i)) & 0xFF;
        written.text[1 + 2 * i] = kHex[part >> 4];
        written.text[2 + 2 * i] = kHex[part & 0xF];
    }
    written.size = 7;
    return written;
}

// Hidden columns are written as well, marked by "visible", so a column's place in this array is
// its place in the list's own columns.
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

// Looks at direct children only and stops at the first visible one. A true answer also proves that
// the control is windowed, which Control relies on when it casts to TWinControl.
bool HasVisibleChild(const plat::TControl& control) {
    if (!control.IsWindowed()) return false;
    const auto& container = static_cast<const plat::TWinControl&>(control);
    for (int i = 0; i < container.GetControlCount(); ++i) {
        if (container.GetControl(i)->Visible()) return true;
    }
    return false;
}

// One picture being recorded in parts, with what its controls share: the handles of the
// form's controls, and the font written last, which most controls repeat.
class Recorder {
  public:
    // Keeps references to the picture and the form and a pointer to the previous picture, so all
    // of them must outlive the recorder. Values go straight into picture.values, which must
    // therefore be fresh before recording starts.
    Recorder(WindowPicture& picture, plat::TForm& form, const WindowPicture* previous)
        : picture_(picture),
          values_(picture.values),
          form_(form),
          ids_(form),
          previous_(previous) {}

    // {"activeControl", "caption", "centred", ..., "width"}
    void Form(int id, int shown) {
        picture_.id = id;
        plat::ControlPicture picture;
        form_.Describe(picture);
        // A form whose description has no form part is recorded with the defaults of FormParts.
        const plat::FormParts frame = picture.form.value_or(plat::FormParts{});
        const plat::TWinControl* active = form_.ActiveControl();
        // The form is the first part recorded, so with the picture's parts cleared beforehand it
        // has index 0; its controls follow as they are reached.
        const uint32_t part = NewPart("#");
        if (active) {
            Put(part, "activeControl", DisplayText(ids_.Of(*active)));
        } else {
            // The member is present even when no control is active: its value is then null.
            Begin();
            values_.Null();
            End(part, "activeControl");
        }
        Put(part, "caption", DisplayText(picture.text));
        Put(part, "centred", frame.centred);
        Put(part, "closeBox", frame.closeBox);
        Put(part, "color", CssColourText(picture.color).View());
        // Records all visible controls, at every depth, before the form's remaining members. The
        // form's part is reached by index throughout, as the parts grow meanwhile.
        Children(part, "controls", form_);
        Font(part, picture.font);
        Put(part, "frameless", frame.frameless);
        Put(part, "height", picture.height);
        Put(part, "id", id);
        Put(part, "left", picture.left);
        Put(part, "maximizeBox", frame.maximizeBox);
        Put(part, "minimizeBox", frame.minimizeBox);
        Put(part, "name", DisplayText(form_.Name));
        Put(part, "shown", shown);
        Put(part, "sizeable", frame.sizeable);
        Put(part, "top", picture.top);
        Put(part, "width", picture.width);
    }

  private:
    // Returns the index of the new part. Callers hold on to that and look the part up each time,
    // since recording a child adds parts and a reference kept across that could go stale.
    uint32_t NewPart(std::string id) {
        picture_.parts.push_back(WindowPicture::Part{std::move(id), {}, {}, {}, {}});
        return static_cast<uint32_t>(picture_.parts.size() - 1);
    }
    // A member's value is written between Begin and End.
    void Begin() {
        // There is one begin_ for the whole recorder, so Begin and End pairs cannot be nested.
        // Children need no pair around them: Nested records their member without a range.
        begin_ = static_cast<uint32_t>(values_.Size());
        values_.StartValue();
    }
    // The member gets the stretch of values_ from begin_ to its present end. Anything written
    // since Begin becomes part of this value, so nothing unrelated may be written in between.
    void End(uint32_t part, const char* key) {
        picture_.parts[part].members.push_back(
            {key, WindowPicture::Nested::None, begin_, static_cast<uint32_t>(values_.Size())});
    }
    void Put(uint32_t part, const char* key, std::string_view text) {
        Begin();
        values_.String(text);
        End(part, key);
    }
    // Without this overload a plain C string would go to the bool one: the language prefers the
    // built-in conversion from pointer to bool over building a string_view, and "left" would be
    // written as true.
    void Put(uint32_t part, const char* key, const char* text) {
        Put(part, key, std::string_view(text));
    }
    void Put(uint32_t part, const char* key, const std::string& text) {
        Put(part, key, std::string_view(text));
    }
    void Put(uint32_t part, const char* key, int value) {
        Begin();
        values_.Int(value);
        End(part, key);
    }
    void Put(uint32_t part, const char* key, bool value) {
        Begin();
        values_.Bool(value);
        End(part, key);
    }
    void Nested(uint32_t part, const char* key, WindowPicture::Nested nested) {
        // The range is 0 to 0 because the content is not in one stretch of text: it is found
        // through the part's children or rows.
        picture_.parts[part].members.push_back({key, nested, 0, 0});
    }

    // {"bold", "color", "italic", "name", "size", "strikeOut", "underline"}
    void Font(uint32_t part, const plat::TFont& font) {
        // The font's JSON is built only when it differs from the one written just before;
        // otherwise the kept text is copied. Ten labels in a row with equal fonts build it once. A
        // container's children come before its own font, so the comparison is with the last of
        // them.
        if (!lastFont_ || !(font == *lastFont_)) {
            // Built in a writer of its own so that the finished text can be kept in lastFontText_
            // and repeated for later controls.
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
        Begin();
        values_.Raw(lastFontText_);
        End(part, "font");
    }

    // The visible children of a container, in their order.
    void Children(uint32_t part, const char* key, const plat::TWinControl& container) {
        // Recorded before the loop, so a container without visible children still has the member,
        // with an empty list.
        Nested(part, key, WindowPicture::Nested::Children);
        for (int i = 0; i < container.GetControlCount(); ++i) {
            plat::TControl* child = container.GetControl(i);
            // A hidden child is left out together with everything inside it.
            if (!child->Visible()) continue;
            // Control records the child and its whole subtree and adds their parts. Only then is
            // the parent's part looked up, so the lookup sees the parts as they are after that
            // growth.
            const uint32_t index = Control(*child);
            picture_.parts[part].children.push_back(index);
        }
    }

    // The same list's part in the previous picture, if it has one.
    const WindowPicture::Part* PreviousList(uint32_t part) const {
        // The list must have the same index and the same id as before. When a control shown ahead
        // of it moves it from part 3 to part 4, the ids no longer agree and its rows are written
        // afresh. A part without rows is refused, since SameRow reads the first one.
        if (!previous_ || part >= previous_->parts.size()) return nullptr;
        const WindowPicture::Part& before = previous_->parts[part];
        return before.id == picture_.parts[part].id && !before.rows.empty() ? &before : nullptr;
    }

    // The text of the row of that index in the previous picture, where its cells were painted
    // as cells[from, to) are now.
    static std::optional<std::string_view> SameRow(const WindowPicture& previous,
                                                   const WindowPicture::Part& before, int row,
                                                   const std::vector<plat::PaintedCell>& cells,
                                                   size_t from, size_t to) {
        // Finds the slot by distance from the first row: with rows 10 to 19 recorded, row 12 is
        // slot 2, and row 20 gives 10, which is past the end. Testing row < first beforehand keeps
        // the distance from being negative.
        const int first = before.rows.front().index;
        if (row < first || row - first >= static_cast<int>(before.rows.size())) return std::nullopt;
        const WindowPicture::Row& was = before.rows[static_cast<size_t>(row - first)];
        // The index is checked because the slot is right only if the earlier rows were
        // consecutive. Equal counts and the bound on painted come before the comparison, so that
        // std::equal stays inside both lists.
        if (was.index != row || was.cellCount != to - from ||
            was.firstCell + was.cellCount > before.painted.size() ||
            !std::equal(cells.begin() + static_cast<std::ptrdiff_t>(from),
                        cells.begin() + static_cast<std::ptrdiff_t>(to),
                        before.painted.begin() + was.firstCell))
            return std::nullopt;
        // A view into the previous picture's text, not a copy: that picture must stay unchanged
        // until the caller has written it.
        return previous.Text(was.begin, was.end);
    }

    // The rows in view, as the list painted them: {"cells": [...], "index": n} each.
    void Rows(uint32_t part, plat::ListParts& list) {
        Nested(part, "rows", WindowPicture::Nested::Rows);
        const std::vector<plat::PaintedCell>& cells = list.cells;
        const WindowPicture::Part* before = PreviousList(part);
        // Each round takes one run of neighbouring cells with the same Row: for rows 4, 4, 4, 5, 5
        // the runs are [0, 3) and [3, 5). The cells of a row must be adjacent, or the row would be
        // recorded twice.
        for (size_t at = 0; at < cells.size();) {
            const int row = cells[at].Row;
            const size_t from = at;
            size_t to = at;
            while (to < cells.size() && cells[to].Row == row) ++to;
            if (const auto text =
                    before ? SameRow(*previous_, *before, row, cells, from, to) : std::nullopt) {
                // An unchanged row is copied as finished JSON, its index included, which is valid
                // because SameRow insists on the same row number. The inner loop that moves at
                // forward is skipped here, so at is set to the end of the run.
                Begin();
                values_.Raw(*text);
                AddRow(part, row, from, to);
                at = to;
                continue;
            }
            Begin();
            values_.BeginObject();
            values_.Key("cells");
            values_.BeginArray();
            for (; at < cells.size() && cells[at].Row == row; ++at) {
                const plat::PaintedCell& cell = cells[at];
                values_.BeginObject();
                values_.Member("align", AlignmentName(cell.Alignment));
                values_.Member("color", CssColourText(cell.Color).View());
                values_.Member("column", cell.Column);
                values_.Member("fontColor", CssColourText(cell.FontColor).View());
                values_.Member("text", DisplayText(cell.Text));
                values_.EndObject();
            }
            values_.EndArray();
            values_.Member("index", row);
            values_.EndObject();
            AddRow(part, row, from, to);
        }
        // Moved last, because cells refers to this same vector and the loop reads it. The rows'
        // cell positions count from its start, and the next picture compares its own cells with
        // these.
        picture_.parts[part].painted = std::move(list.cells);
    }

    // Closes the row that Begin opened, as End does for a member: the text runs from begin_ to the
    // present end. from and to are positions in the painted cells, kept as start and count.
    void AddRow(uint32_t part, int row, size_t from, size_t to) {
        picture_.parts[part].rows.push_back({row, begin_, static_cast<uint32_t>(values_.Size()),
                                             static_cast<uint32_t>(from),
                                             static_cast<uint32_t>(to - from)});
    }

    // A control's picture: what every control has, what its kind adds, and its visible
    // children. Returns its part.
    uint32_t Control(plat::TControl& control) {
        plat::ControlPicture picture;
        control.Describe(picture);
        // Not const, unlike the two below: Rows moves the painted cells out of it. All three point
        // into picture and are null when the control has no such part.
        plat::ListParts* list = picture.list ? &*picture.list : nullptr;
        const plat::EditParts* edit = picture.edit ? &*picture.edit : nullptr;
        const plat::PanelParts* panel = picture.panel ? &*picture.panel : nullptr;
        const plat::ControlKind kind = picture.kind;
        const bool captioned = kind == plat::ControlKind::Label || kind == plat::ControlKind::Panel;
        const uint32_t part = NewPart(DisplayText(ids_.Of(control)));

        // Members are recorded in the byte order of their keys, capitals before small letters, so
        // "borderWidth" precedes "bordered" and "columnSizing" precedes "columns". That is why the
        // tests for list and edit recur instead of standing in one block each; a new member
        // belongs at its place in that order.
        Put(part, "active", picture.effectivelyEnabled);
        if (panel) {
            Put(part, "bevelInner", BevelName(panel->inner));
            Put(part, "bevelOuter", BevelName(panel->outer));
            Put(part, "bevelWidth", panel->bevelWidth);
            Put(part, "borderWidth", panel->borderWidth);
        }
        if (list) Put(part, "bordered", list->bordered);
        if (picture.caption) {
            Begin();
            WriteCaptionParts(values_, *picture.caption);
            End(part, "caption");
        }
        if (captioned) Put(part, "caption", DisplayText(picture.text));
        if (kind == plat::ControlKind::Radio) Put(part, "checked", picture.checked);
        // Unlike the form's "controls", this member is absent when there is nothing visible to
        // list.
        if (HasVisibleChild(control))
            Children(part, "children", static_cast<plat::TWinControl&>(control));
        Put(part, "color", CssColourText(picture.color).View());
        if (list) {
            Put(part, "columnSizing", list->columnSizing);
            Begin();
            WriteColumns(values_, *list);
            End(part, "columns");
            Put(part, "count", list->count);
        }
        Put(part, "enabled", picture.enabled);
        if (list) Put(part, "flat", list->flat);
        // Both sides are compared as TControl pointers. With no active control the left one is
        // null and the answer is false.
        Put(part, "focused", static_cast<const plat::TControl*>(form_.ActiveControl()) == &control);
        if (list) Put(part, "focusedRow", list->focusedRow);
        Font(part, picture.font);
        if (list) {
            Put(part, "gridColor", CssColourText(list->gridColor).View());
            Put(part, "headerHeight", list->headerHeight);
        }
        Put(part, "height", picture.height);
        if (!picture.hint.empty()) Put(part, "hint", DisplayText(picture.hint));
        // Read back from the part, where NewPart stored it, and looked up by index because the
        // children recorded above have added parts.
        Put(part, "id", picture_.parts[part].id);
        Put(part, "kind", KindName(kind));
        if (!picture.label.empty()) Put(part, "label", DisplayText(picture.label));
        Put(part, "left", picture.left);
        if (edit) {
            Put(part, "maxLength", edit->maxLength);
            Put(part, "readOnly", edit->readOnly);
        }
        if (list) {
            Put(part, "rowHeight", list->rowHeight);
            Rows(part, *list);
        }
        if (edit) {
            Put(part, "selEnd", CharIndexOf(picture.text, edit->selEnd));
            Put(part, "selStart", CharIndexOf(picture.text, edit->selStart));
        }
        if (list) Put(part, "showGrid", list->showGrid);
        // An edit's text, or any other control's that shows its text.
        if (!captioned && !picture.caption && !list) Put(part, "text", DisplayText(picture.text));
        Put(part, "top", picture.top);
        if (list) Put(part, "topRow", list->topRow);
        if (kind == plat::ControlKind::Label) Put(part, "transparent", picture.transparent);
        if (list) Put(part, "visibleRows", list->visibleRows);
        Put(part, "width", picture.width);
        // The parent stores this index in its own list of children.
        return part;
    }

    WindowPicture& picture_;
    JsonWriter& values_;
    plat::TForm& form_;
    plat::ControlIds ids_;
    const WindowPicture* previous_;
    // Where the value now being written starts in values_; Begin sets it, and End and AddRow read
    // it.
    uint32_t begin_ = 0;
    // Empty until the first font is written. It lives as long as the recorder, so each picture
    // builds its first font's text anew.
    std::optional<plat::TFont> lastFont_;
    std::string lastFontText_;
};

}  // namespace

// Returns a string of its own, as the view would point into a temporary that is gone after the
// return.
std::string CssColour(int32_t colour) {
    return std::string(CssColourText(colour).View());
}

void RecordForm(WindowPicture& picture, plat::TForm& form, int id, int shown,
                const WindowPicture* previous) {
    // Both the parts and their text are dropped before the recorder is made, as the ranges in the
    // parts mean nothing without the text they were taken from. previous has to be a different
    // picture for any row to be reused.
    picture.parts.clear();
    picture.values = JsonWriter(8 * 1024);
    Recorder(picture, form, previous).Form(id, shown);
}

// Records into a picture that lives for this call only and names no previous one, so every row is
// written from its cells.
void WriteForm(JsonWriter& out, plat::TForm& form, int id, int shown) {
    WindowPicture picture;
    RecordForm(picture, form, id, shown);
    WriteWhole(out, picture);
}

}  // namespace kestrum::screen
