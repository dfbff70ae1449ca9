// What a control looks like, as plain data: each control class fills its picture through
// TControl::Describe, and a backend that draws controls (the browser screen, a test) reads
// the picture and never the controls' members. Texts are GB2312, as the controls hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/PlatformApi.h"
#include "platform/ui/Graphics.h"

namespace plat {

// What a backend draws a control as. Box is any other windowed control, Graphic any other
// control without a window; both show their text.
enum class ControlKind : uint8_t {
    Form,
    Panel,
    Label,
    Edit,
    Combo,
    Button,
    Radio,
    List,
    Box,
    Graphic
};

enum class TBevelCut { None, Lowered, Raised };

// A caption split around its accelerator: "修改(&M)" is "修改(", "M", ")". The accelerator
// is the first marked character, a double-byte one included; "&&" stands for "&".
struct CaptionParts {
    AnsiString before;
    AnsiString key;  // empty when the caption marks none
    AnsiString after;
    bool operator==(const CaptionParts&) const = default;
};

struct PanelParts {
    TBevelCut outer = TBevelCut::Raised;
    TBevelCut inner = TBevelCut::None;
    int bevelWidth = 1;
    int borderWidth = 0;
};

struct EditParts {
    // The selection in bytes of the text; the caret is at its end.
    int selStart = 0;
    int selEnd = 0;
    int maxLength = 0;  // bytes, 0 for none
    bool readOnly = false;
};

// One drawn cell of a list, as its paint call reports it.
struct PaintedCell {
    int Row = 0;     // node index
    int Column = 0;  // column index
    AnsiString Text;
    TColor Color = clWindow;  // background
    TColor FontColor = clWindowText;
    TAlignment Alignment = TAlignment::LeftJustify;
    bool Done = false;  // the handler drew the cell itself
    bool operator==(const PaintedCell&) const = default;
};

struct ListColumnPicture {
    AnsiString caption;
    int width = 0;
    int minWidth = 0;
    bool visible = true;
    TAlignment alignment = TAlignment::LeftJustify;
    TAlignment headerAlignment = TAlignment::LeftJustify;
};

// At most this many rows of a list are painted for one picture, whatever its height.
inline constexpr int kMaxPaintedRows = 200;

struct ListParts {
    std::vector<ListColumnPicture> columns;
    // The rows in view, painted by the list's own paint call (so that the owner's custom
    // drawing gives their colours), cell by cell, row after row.
    std::vector<PaintedCell> cells;
    int count = 0;        // rows in all
    int focusedRow = -1;  // none
    int topRow = 0;
    int visibleRows = 1;
    int rowHeight = 1;
    int headerHeight = 0;
    TColor gridColor = clBtnFace;
    bool showGrid = false;
    bool bordered = true;
    bool flat = false;
    bool columnSizing = false;
};

struct FormParts {
    bool centred = false;
    bool frameless = false;
    bool sizeable = false;
    bool closeBox = false;
    bool minimizeBox = false;
    bool maximizeBox = false;
};

struct ControlPicture {
    ControlKind kind = ControlKind::Graphic;
    // Relative to the parent's origin; a form's are its position and its client size.
    int left = 0, top = 0, width = 0, height = 0;
    bool enabled = true;
    bool effectivelyEnabled = true;  // itself and every parent
    TColor color = clBtnFace;
    TFont font;
    AnsiString hint;  // only where the hint is shown
    // An edit's or combo box's text, a Box's or Graphic's text, a label's, panel's or
    // form's caption.
    AnsiString text;
    std::optional<CaptionParts> caption;  // buttons and radio buttons
    bool checked = false;                 // radio buttons
    bool transparent = false;             // labels
    AnsiString label;  // the caption of the label that names an edit or a combo box
    std::optional<EditParts> edit;
    std::optional<PanelParts> panel;
    std::optional<ListParts> list;
    std::optional<FormParts> form;
};

}  // namespace plat
