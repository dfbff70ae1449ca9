// The page's input events, applied to a form through the platform's user-input entry
// points, one user action each:
//   {"type": "key", "vk": 13, "shift": false, "ctrl": false, "alt": false}
//   {"type": "key", "vk": 69, ..., "text": "e"}      a key the page held back, with the
//        characters it types: they go where the key went (TForm::UserKeyStroke)
//   {"type": "text", "text": "..."}    text typed without a key of its own (an input method's
//        committed text, a paste), into the edit that has the focus when it arrives
//   {"type": "edit", "control": id, "text": "...", "selStart": 0, "selEnd": 0}
//        a native text box's edit: its whole new text and selection (UTF-16 positions)
//   {"type": "click" | "dblclick", "control": id}
//   {"type": "clickRow" | "dblclickRow", "control": id, "row": 3}
//   {"type": "scroll", "control": id, "rows": -3}     {"type": "scrollTo", "control": id, "top":
//   40}
//   {"type": "resizeColumn", "control": id, "column": 1, "width": 120}   a width beyond what
//        a screen shows is taken as the widest a column is made (8192)
//   {"type": "close"}                                   the close box of the caption bar
// The text of a key, a text or an edit holds no control character (below U+0020, and DEL):
// no keyboard types one into an edit.
// Call on the user-interface thread.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace plat {
class TForm;
}

namespace kestrum::screen {

// An event the page should never send: an unknown type, a missing or mistyped field, a
// typed text with a control character.
class BadInput : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
    ~BadInput() override;
};

// The integer `name` of a request or an event, from min to max. Raises BadInput, naming the
// field and showing the number as it was sent, when the field is missing, is no integer, or
// is out of that range.
int IntegerInRange(const nlohmann::json& object, const char* name, long long min, long long max);

// Why an event was not applied, for the user to see; empty when it was applied. An event
// for a control that no longer exists or cannot take input is dropped without a reason, as
// the system drops a click on a disabled control.
struct InputOutcome {
    std::string refusal;  // UTF-8
    std::string control;  // the control the refusal concerns
};

// Applies one event. Errors of the window's handlers go to the application's error report;
// a malformed event raises BadInput.
InputOutcome ApplyInput(plat::TForm& form, const nlohmann::json& event);

}  // namespace kestrum::screen
