// What the page asks of the host, answered on the user-interface thread: the state it draws
// (the shelf, the shown windows, the open message box, the latest notes), and the user's
// actions (opening a shelf entry, input to a window, answering a box, quitting).
//
// Every answer holds the whole state:
//   {"shelf": ..., "windows": [form pictures], "box": {"id", "kind", "text"} or null,
//    "notes": [{"id", "kind": "hint" | "help", "text", "url"}], "lastNote": n, "quitting": b}
// Requests pass "since", the last note the page has seen (-1 for none yet: then no old
// notes are replayed). A tab that does not drive the screen gets {"elsewhere": true} instead
// (Claim).
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "kestrum/screen/ScreenPresentation.h"
#include "kestrum/screen/Shelf.h"

namespace plat {
class TForm;
}

namespace kestrum::screen {

class ScreenModel {
  public:
    ScreenModel(Shelf& shelf, ScreenPresentation& presentation);
    ~ScreenModel();

    nlohmann::json State(int since);
    // {"entry": n}. A window that cannot be created is reported in an error box.
    nlohmann::json Open(const nlohmann::json& request);
    // {"events": [{"window": id, "type": ..., ...}]}, applied in order (WindowInput.h).
    // While a message box is open no event reaches a window: Enter, Esc or Space answer
    // the box, and every other event is lost, as the keys a user types into a desktop
    // message box are; the events after the answer go on to the windows. An event that was
    // refused (a character outside GB2312) is listed in "refusals" with the reason.
    // Raises BadInput for a malformed request.
    nlohmann::json Input(const nlohmann::json& request);
    // {"box": id, "accept": true | false}: the user answered the box with 确定 (accept, the
    // default) or with 取消 or its close box.
    nlohmann::json Dismiss(const nlohmann::json& request);
    // The shelf's quit. While a shown window holds typed, unsaved input (an enabled edit
    // whose text the user changed), it asks first in a question box and quits only when
    // that is accepted; otherwise at once. The host stops once the answer that says
    // "quitting" is out.
    nlohmann::json Quit();
    bool Quitting() const { return quitting_; }

    // ---- One place to type. The screen takes requests from one tab of the browser: the
    // one that claimed it last (a page claims it as soon as it is opened, and again when the
    // user takes it back). The requests of any other tab are answered with Elsewhere() and
    // change nothing. A tab is named by the page; the empty name is a tab too.
    // The whole state for the new tab, without old notes. Raises BadInput for a name longer
    // than 64 bytes.
    nlohmann::json Claim(const std::string& tab);
    bool Drives(const std::string& tab) const { return tab == owner_; }
    static nlohmann::json Elsewhere() { return {{"elsewhere", true}}; }

  private:
    int IdOf(const plat::TForm& form);
    plat::TForm* FormById(int id) const;
    nlohmann::json Windows();
    void Answer(int box, bool accept);

    Shelf& shelf_;
    ScreenPresentation& presentation_;
    std::map<const plat::TForm*, int> ids_;
    std::map<int, bool> wasVisible_;
    std::map<int, int> shown_;  // how often each window was shown: the page centres it anew
    int lastId_ = 0;
    bool quitting_ = false;
    int quitQuestion_ = 0;  // the box that asks whether to quit, while it is open
    std::string owner_;     // the tab that drives the screen
};

}  // namespace kestrum::screen
