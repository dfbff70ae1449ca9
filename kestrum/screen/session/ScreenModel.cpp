// The page's requests, answered on the user-interface thread.
#include "kestrum/screen/session/ScreenModel.h"

#include <algorithm>
#include <limits>

#include "kestrum/screen/protocol/FormSnapshot.h"
#include "kestrum/screen/protocol/WindowInput.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TForm.h"

namespace kestrum::screen {

using nlohmann::json;

namespace {

// Turns page requests into calls on the shelf, the windows or the presentation, and answers with
// the state as JSON. The request methods end in StateAnswer, directly or through StateText, so an
// answer shows the effects of its own request. The page knows windows by id, and what is
// remembered under those ids between answers is visibility, the count of showings and the picture
// last sent. WriteWindows brings these up to date, so it runs once for each answer.
constexpr size_t kMaxEventsPerRequest = 1000;
constexpr const char* kQuitQuestion = "有未保存的修改，确定退出主机吗？";

int Since(const json& request) {
    if (!request.contains("since")) return -1;
    return IntegerInRange(request, "since", -1, std::numeric_limits<int>::max());
}

// The number of the pictures the page holds, -1 for none.
int PictureOf(const json& request) {
    if (!request.contains("picture")) return -1;
    return IntegerInRange(request, "picture", -1, std::numeric_limits<int>::max());
}

int IntegerOf(const json& object, const char* name) {
    return IntegerInRange(object, name, std::numeric_limits<int>::min(),
                          std::numeric_limits<int>::max());
}

// Enter, Esc and Space answer a message box: Esc with 取消 where it has that button.
bool AnswersBox(const json& event) {
    const auto type = event.find("type");
    if (type == event.end() || *type != "key") return false;
    const auto vk = event.find("vk");
    if (vk == event.end() || !vk->is_number_integer()) return false;
    // A missing flag, or one that is not a boolean, counts as not held. Shift is not asked about,
    // so Shift+Enter answers a box as Enter does.
    const auto held = [&](const char* name) {
        const auto it = event.find(name);
        return it != event.end() && *it == true;
    };
    if (held("alt") || held("ctrl")) return false;
    // Read as 64 bits so that a large number is not cut down to a valid key: 4294967309 is 2^32 +
    // 13 and would become 13, Enter, in 32 bits.
    const int64_t key = vk->get<int64_t>();
    return key == plat::VK_RETURN || key == plat::VK_ESCAPE || key == plat::VK_SPACE;
}

const char* BoxKindName(ScreenPresentation::BoxKind kind) {
    switch (kind) {
        case ScreenPresentation::BoxKind::Error:
            return "error";
        case ScreenPresentation::BoxKind::Question:
            return "question";
        case ScreenPresentation::BoxKind::Alert:
            break;
    }
    return "alert";
}

const char* NoteKindName(ScreenPresentation::NoteKind kind) {
    return kind == ScreenPresentation::NoteKind::Help ? "help" : "hint";
}

}  // namespace

ScreenModel::ScreenModel(Shelf& shelf, ScreenPresentation& presentation)
    : shelf_(shelf), presentation_(presentation) {}

ScreenModel::~ScreenModel() = default;

int ScreenModel::IdOf(const plat::TForm& form) {
    // A number is used up only when the form is new, as emplace leaves an existing entry alone. An
    // old id therefore does not come to mean a later window.
    const auto [it, added] = ids_.emplace(&form, lastId_ + 1);
    if (added) ++lastId_;
    return it->second;
}

// The next IdOf for this address gives a new id, which has no sent picture, so the page gets that
// window whole. The ids_ entry goes last because its id is the key to the others.
void ScreenModel::Forget(const plat::TForm& form) {
    const auto it = ids_.find(&form);
    if (it == ids_.end()) return;
    wasVisible_.erase(it->second);
    shown_.erase(it->second);
    ids_.erase(it);
}

plat::TForm* ScreenModel::FormById(int id) const {
    for (plat::TForm* form : plat::Application->Forms()) {
        const auto it = ids_.find(form);
        if (it != ids_.end() && it->second == id) return form;
    }
    return nullptr;
}

void ScreenModel::WriteWindows(JsonWriter& out, int picture) {
    const std::vector<plat::TForm*> forms = plat::Application->Forms();
    // A freed form's address may come back for a new form: forget the forms that are gone.
    for (auto it = ids_.begin(); it != ids_.end();) {
        const bool alive = std::find(forms.begin(), forms.end(), it->first) != forms.end();
        it = alive ? std::next(it) : ids_.erase(it);
    }
    // The page holds the pictures of the last answer, or it starts from nothing.
    const bool holds = picture >= 0 && picture == sentPicture_;
    // Collects this answer's pictures while sent_ still holds the last ones, which the changes are
    // worked out from. Hidden windows get no entry, so a window that comes back is written whole.
    std::map<int, WindowPicture> now;
    out.BeginArray();
    for (plat::TForm* form : forms) {
        const int id = IdOf(*form);
        const bool visible = form->Visible();
        // Counts the changes from hidden to shown: the first showing gives 1, staying visible
        // keeps 1, and being shown again after an answer without it gives 2.
        if (visible && !wasVisible_[id]) ++shown_[id];
        wasVisible_[id] = visible;
        if (!visible) continue;
        WindowPicture& picture = now[id];
        const auto last = sent_.find(id);
        RecordForm(picture, *form, id, shown_[id], last != sent_.end() ? &last->second : nullptr);
        // Changes are of use only against pictures the page has. With sentPicture_ at 4, a request
        // naming 4 gets changes and one naming 3 or -1 gets whole windows, as does a window
        // without an earlier picture.
        const auto before = holds ? sent_.find(id) : sent_.end();
        if (before != sent_.end()) {
            WriteChanges(out, picture, before->second);
        } else {
            WriteWhole(out, picture);
        }
    }
    out.EndArray();
    sent_ = std::move(now);
    sentPicture_ = ++lastPicture_;
}

std::string ScreenModel::StateAnswer(int since, int picture, const HelpAddress& help,
                                     const std::vector<Refusal>* refusals) {
    JsonWriter out(16 * 1024);  // a window's picture with its list: some 12 kB
    out.BeginObject();
    out.Key("box");
    if (const ScreenPresentation::Box* box = presentation_.OpenBox()) {
        out.BeginObject();
        out.Member("id", box->id);
        out.Member("kind", BoxKindName(box->kind));
        out.Member("text", box->text);
        out.EndObject();
    } else {
        out.Null();
    }
    out.Member("lastNote", presentation_.LastNote());
    out.Key("notes");
    out.BeginArray();
    // NotesAfter(-1) would return all the kept notes, so a page that has seen none gets an empty
    // list and can go on from lastNote.
    if (since >= 0) {
        for (const ScreenPresentation::Note& note : presentation_.NotesAfter(since)) {
            const bool helpNote = note.kind == ScreenPresentation::NoteKind::Help;
            out.BeginObject();
            out.Member("id", note.id);
            out.Member("kind", NoteKindName(note.kind));
            out.Member("text", note.text);
            out.Member("url", helpNote && help ? help(note.url) : note.url);
            out.EndObject();
        }
    }
    out.EndArray();
    // The windows are recorded first: the answer names the number of their pictures.
    JsonWriter windows(16 * 1024);
    WriteWindows(windows, picture);
    out.Member("picture", sentPicture_);
    out.Member("quitting", quitting_);
    if (refusals) {
        out.Key("refusals");
        out.BeginArray();
        for (const Refusal& refusal : *refusals) {
            out.BeginObject();
            out.Member("control", refusal.control);
            out.Member("text", refusal.text);
            out.Member("window", refusal.window);
            out.EndObject();
        }
        out.EndArray();
    }
    out.Key("shelf");
    shelf_.Describe(out);
    out.Key("windows");
    out.Raw(windows.Text());
    out.EndObject();
    return out.Take();
}

std::string ScreenModel::StateText(int since, const HelpAddress& help, int picture) {
    return StateAnswer(since, picture, help, nullptr);
}

std::string ScreenModel::OpenText(const json& request, const HelpAddress& help) {
    const int entry = IntegerOf(request, "entry");
    const int since = Since(request);
    if (!presentation_.OpenBox() && !quitting_) {
        try {
            bool created = false;
            plat::TForm& form = shelf_.Open(entry, &created);
            // A new window may stand at the address of the one freed for it: it is a window of
            // its own for the page.
            if (created) Forget(form);
            // Opening from the shelf always brings the window back to the centre.
            const int id = IdOf(form);
            // WriteWindows counts only windows that were hidden, so reopening a visible one is
            // counted here, say from 1 to 2. A new or hidden window is left to WriteWindows, or it
            // would count twice.
            if (wasVisible_[id]) ++shown_[id];
        } catch (const std::out_of_range& error) {
            throw BadInput(error.what());
        } catch (const std::exception& error) {
            presentation_.ReportError(error.what());
        }
    }
    return StateText(since, help, PictureOf(request));
}

std::string ScreenModel::InputText(const json& request, const HelpAddress& help) {
    const auto events = request.find("events");
    if (events == request.end() || !events->is_array())
        throw BadInput("the request has no \"events\" array");
    if (events->size() > kMaxEventsPerRequest) throw BadInput("too many events in one request");
    const int since = Since(request);

    std::vector<Refusal> refusals;
    for (const json& event : *events) {
        // Checked for each event: once an earlier one has accepted the quit question, the rest are
        // dropped.
        if (quitting_) break;
        if (!event.is_object()) throw BadInput("an event must be an object");
        // The open box is looked up anew for each event: with one box up, Enter and then a typed e
        // close the box and send the e on to its window. AnswersBox makes sure that vk exists
        // before it is read below.
        if (const ScreenPresentation::Box* box = presentation_.OpenBox()) {
            // A message box is modal, as on the desktop: its keys answer it, and every other
            // key, text or click that arrives while it is up is lost.
            if (AnswersBox(event)) Answer(box->id, event["vk"] != plat::VK_ESCAPE);
            continue;
        }
        // Looked up for each event, since an earlier one may have closed or hidden the window; the
        // event is then dropped.
        plat::TForm* form = FormById(IntegerOf(event, "window"));
        if (!form || !form->Visible()) continue;
        InputOutcome outcome = ApplyInput(*form, event);
        if (!outcome.refusal.empty()) {
            refusals.push_back(Refusal{IntegerOf(event, "window"), std::move(outcome.control),
                                       std::move(outcome.refusal)});
        }
    }
    return StateAnswer(since, PictureOf(request), help, &refusals);
}

void ScreenModel::Answer(int box, bool accept) {
    // A second answer to a box that is already closed changes nothing. Accepting matters only for
    // the quit question; with another box either answer just closes it. Box ids start at 1, so a
    // quitQuestion_ of 0 matches none.
    if (!presentation_.Dismiss(box) || box != quitQuestion_) return;
    quitQuestion_ = 0;
    if (accept) quitting_ = true;
}

std::string ScreenModel::DismissText(const json& request, const HelpAddress& help) {
    const auto accept = request.find("accept");
    if (accept != request.end() && !accept->is_boolean())
        throw BadInput("\"accept\" must be true or false");
    Answer(IntegerOf(request, "box"), accept == request.end() || accept->get<bool>());
    return StateText(Since(request), help, PictureOf(request));
}

std::string ScreenModel::ClaimText(const std::string& tab, const HelpAddress& help) {
    // 64 bytes pass and 65 do not. The check comes before owner_ changes, so a refused claim
    // leaves the driving tab as it was.
    if (tab.size() > 64) throw BadInput("a tab's name has at most 64 bytes");
    owner_ = tab;
    return StateText(-1, help);
}

std::string ScreenModel::QuitText(const HelpAddress& help) {
    if (presentation_.OpenBox()) return StateText(-1, help);  // a box is answered first
    for (const plat::TForm* form : plat::Application->Forms()) {
        if (form->Visible() && HoldsUnsavedInput(*form)) {
            // The first shown window with unsaved input is enough to ask. The id is kept so that
            // Answer can tell this box from others and set quitting_ when it is accepted.
            quitQuestion_ = presentation_.Ask(kQuitQuestion);
            return StateText(-1, help);
        }
    }
    quitting_ = true;
    return StateText(-1, help);
}

}  // namespace kestrum::screen
