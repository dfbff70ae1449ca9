// What the page asks of the host, answered on the user-interface thread: the state it draws
// (the shelf, the shown windows, the open message box, the latest notes), and the user's
// actions (opening a shelf entry, input to a window, answering a box, quitting).
//
// Every answer holds the state:
//   {"shelf": ..., "windows": [form pictures], "box": {"id", "kind", "text"} or null,
//    "notes": [{"id", "kind": "hint" | "help", "text", "url"}], "lastNote": n,
//    "picture": p, "quitting": b}
// Requests pass "since", the last note the page has seen (-1 for none yet: then no old
// notes are replayed), and "picture", the number of the last answer's pictures that the page
// holds. Where that is the last one answered, each window is given as its changes from it
// (PictureChanges.h), otherwise whole. A tab that does not drive the screen gets
// {"elsewhere": true} instead (Claim).
//
// Each answer is JSON text, written as it is produced, which the server sends as it is.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kestrum/screen/protocol/JsonWriter.h"
#include "kestrum/screen/protocol/PictureChanges.h"
#include "kestrum/screen/session/ScreenPresentation.h"
#include "kestrum/screen/session/Shelf.h"

namespace plat {
class TForm;
}

namespace kestrum::screen {

class ScreenModel {
  public:
    // The address a help note's page opens at, for its address under the screen's root
    // ("/help/<topic>"); without one the note keeps its own.
    using HelpAddress = std::function<std::string(const std::string& url)>;

    ScreenModel(Shelf& shelf, ScreenPresentation& presentation);
    ~ScreenModel();

    std::string StateText(int since, const HelpAddress& help = {}, int picture = -1);
    // {"entry": n}. A window that cannot be created is reported in an error box.
    std::string OpenText(const nlohmann::json& request, const HelpAddress& help = {});
    // {"events": [{"window": id, "type": ..., ...}]}, applied in order (WindowInput.h).
    // While a message box is open no event reaches a window: Enter, Esc or Space answer
    // the box, and every other event is lost, as the keys a user types into a desktop
    // message box are; the events after the answer go on to the windows. An event that was
    // refused (a character outside GB2312) is listed in "refusals" with the reason.
    // Raises BadInput for a malformed request.
    std::string InputText(const nlohmann::json& request, const HelpAddress& help = {});
    // {"box": id, "accept": true | false}: the user answered the box with 确定 (accept, the
    // default) or with 取消 or its close box.
    std::string DismissText(const nlohmann::json& request, const HelpAddress& help = {});
    // The shelf's quit. While a shown window holds typed, unsaved input (an enabled edit
    // whose text the user changed), it asks first in a question box and quits only when
    // that is accepted; otherwise at once. The host stops once the answer that says
    // "quitting" is out.
    std::string QuitText(const HelpAddress& help = {});
    bool Quitting() const { return quitting_; }

    // ---- One place to type. The screen takes requests from one tab of the browser: the
    // one that claimed it last (a page claims it as soon as it is opened, and again when the
    // user takes it back). The requests of any other tab are answered with Elsewhere() and
    // change nothing. A tab is named by the page; the empty name is a tab too.
    // The whole state for the new tab, without old notes. Raises BadInput for a name longer
    // than 64 bytes.
    std::string ClaimText(const std::string& tab, const HelpAddress& help = {});
    bool Drives(const std::string& tab) const { return tab == owner_; }
    static std::string ElsewhereText() { return R"({"elsewhere":true})"; }

  private:
    struct Refusal {
        int window;
        std::string control, text;
    };

    int IdOf(const plat::TForm& form);
    void Forget(const plat::TForm& form);
    plat::TForm* FormById(int id) const;
    // The windows, as changes where the page holds the pictures of the last answer.
    void WriteWindows(JsonWriter& out, int picture);
    // The state, with "refusals" when they are given.
    std::string StateAnswer(int since, int picture, const HelpAddress& help,
                            const std::vector<Refusal>* refusals);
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
    // The pictures of the last answer to the tab that drives the screen, by window, and
    // their number.
    std::map<int, WindowPicture> sent_;
    int sentPicture_ = -1;
    int lastPicture_ = 0;
};

}  // namespace kestrum::screen
