// The JSON picture of a form that the page draws from: every visible control with its
// bounds relative to its parent, its texts as UTF-8, its colours as "#rrggbb", and, for a
// tree list, only the rows that are in view, drawn by the list's own paint call (so the
// window's custom drawing gives their colours). Call on the user-interface thread.
#pragma once

#include <string>
#include <string_view>

#include "kestrum/screen/JsonWriter.h"

namespace plat {
class TControl;
class TForm;
}  // namespace plat

namespace kestrum::screen {

// At most this many rows of a list are painted for one picture, whatever its height.
inline constexpr int kMaxPaintedRows = 200;

// Writes the form's picture. id is the page's handle of the form; shown, how often it was
// shown (the page centres it anew each time).
void WriteForm(JsonWriter& out, plat::TForm& form, int id, int shown);

// The page's handle of a control: its Name when no other control of the form has the same
// one, otherwise its path of child positions from the form ("#0.3.1").
std::string ControlId(const plat::TControl& control);
// The control of the form with that handle, or none.
plat::TControl* FindControl(plat::TForm& form, std::string_view id);

// "#rrggbb" of a platform colour, system colours resolved; "transparent" for clNone.
std::string CssColour(int32_t colour);

}  // namespace kestrum::screen
