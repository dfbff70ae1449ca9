// A window's picture kept in parts, so that an answer can carry only what changed since the
// picture the page already holds. A part is the form or one control: its members' values as
// JSON text, its children, and a list's rows. The whole picture is the parts written nested;
// the changes of a window are, for each part whose members differ, the members set anew and
// those gone, and a list's rows where any differs, each row the page holds unchanged given
// by its index alone:
//   {"controls": [{"gone": [...], "id": control, "rows": [n, {row}, ...], "set": {...}}],
//    "form": {"gone": [...], "set": {...}}, "id": window, "patch": true}
// with only the controls that changed, and "gone", "rows", "set" and "form" only where they
// hold something.
// A window whose controls are not the same ones in the same places is written whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrum/screen/protocol/JsonWriter.h"
#include "platform/ui/ControlPicture.h"

namespace kestrum::screen {

struct WindowPicture {
    enum class Nested : uint8_t { None, Children, Rows };
    struct Member {
        const char* key;      // the code's own names
        Nested nested;        // Children and Rows hold no text: the part's children or rows follow
        uint32_t begin, end;  // the value's text in values
    };
    struct Row {
        int index;
        uint32_t begin, end;
        uint32_t firstCell = 0, cellCount = 0;  // the row's cells among its part's painted
    };
    struct Part {
        std::string id;                  // the control's handle; "#" for the form
        std::vector<Member> members;     // in the order they are written
        std::vector<uint32_t> children;  // indexes of parts
        std::vector<Row> rows;
        // A list's cells as it painted them: a row whose cells are painted alike next time
        // keeps its text.
        std::vector<plat::PaintedCell> painted;
    };

    int id = 0;
    std::vector<Part> parts;  // the form first
    JsonWriter values;        // the text of every member's value and every row

    std::string_view Text(uint32_t begin, uint32_t end) const {
        return std::string_view(values.Text()).substr(begin, end - begin);
    }
};

// The window's picture, whole.
void WriteWhole(JsonWriter& out, const WindowPicture& picture);
// The window's picture as changes from before (the same window's picture that the page
// holds), or whole where the parts do not match.
void WriteChanges(JsonWriter& out, const WindowPicture& now, const WindowPicture& before);

}  // namespace kestrum::screen
