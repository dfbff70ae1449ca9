// The JSON picture of a form that the page draws from, written from the pictures the
// controls give of themselves (platform/ui/ControlPicture.h): every visible control with its
// bounds relative to its parent, its texts as UTF-8, its colours as "#rrggbb", and, for a
// tree list, only the rows that are in view. Controls are named by their handles
// (platform/ui/ControlPath.h). Call on the user-interface thread.
#pragma once

#include <string>
#include <string_view>

#include "kestrum/screen/protocol/JsonWriter.h"
#include "kestrum/screen/protocol/PictureChanges.h"

namespace plat {
class TControl;
class TForm;
}  // namespace plat

namespace kestrum::screen {

// Records the form's picture in parts. id is the page's handle of the form; shown, how often
// it was shown (the page centres it anew each time). previous, the form's picture recorded
// last (if any), lends the text of the rows that are painted as they were then.
void RecordForm(WindowPicture& picture, plat::TForm& form, int id, int shown,
                const WindowPicture* previous = nullptr);
// Writes the form's picture whole.
void WriteForm(JsonWriter& out, plat::TForm& form, int id, int shown);

// "#rrggbb" of a platform colour, system colours resolved; "transparent" for clNone.
std::string CssColour(int32_t colour);

}  // namespace kestrum::screen
