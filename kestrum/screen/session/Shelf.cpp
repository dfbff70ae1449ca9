// The shelf's entries and their windows.
#include "kestrum/screen/session/Shelf.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/TCustomEdit.h"
#include "platform/ui/TForm.h"

namespace kestrum::screen {

// Lists the loaded modules as JSON and keeps at most one window for each entry. The constructor
// fixes the entries, and an entry's position is the number that Describe writes out and Open takes
// back. A window is held twice, by its entry and in created_, so Open changes both together.
// HoldsUnsavedInput decides there whether a hidden window is kept or replaced. The destructor
// frees no window, so FreeWindows has to run before it, while the module host still lives.
bool HoldsUnsavedInput(const plat::TWinControl& container) {
    for (int i = 0; i < container.GetControlCount(); ++i) {
        const plat::TControl* child = container.GetControl(i);
        // A hidden or disabled container is skipped with all it contains, so a changed edit inside
        // it does not count.
        if (!child->Visible() || !child->EffectivelyEnabled()) continue;
        if (const auto* edit = dynamic_cast<const plat::TCustomEdit*>(child);
            edit && edit->Modified && !edit->ReadOnly) {
            return true;
        }
        if (child->IsWindowed() && HoldsUnsavedInput(*static_cast<const plat::TWinControl*>(child)))
            return true;
    }
    return false;
}

Shelf::Shelf(ModuleHost& modules) : modules_(modules) {
    for (const ModuleHost::Module* module : modules_.Modules())
        entries_.push_back({module, nullptr});
}

Shelf::~Shelf() = default;

void Shelf::Describe(JsonWriter& out) const {
    // The groups in the order of their first entries (the keys in ascending byte order, as
    // JsonWriter.h says).
    std::vector<const std::string*> groups;
    for (const Entry& entry : entries_) {
        const std::string& title = entry.module->info.groupTitle;
        const auto same = [&](const std::string* group) { return *group == title; };
        if (std::find_if(groups.begin(), groups.end(), same) == groups.end())
            groups.push_back(&title);
    }
    out.BeginObject();
    out.Key("failures");
    out.BeginArray();
    for (const ModuleHost::LoadFailure& failure : modules_.Failures()) {
        out.BeginObject();
        out.Member("file", failure.path.filename().string());
        // The reason first, as the host's own listing gives it.
        out.Member("message",
                   std::string(ProblemName(failure.problem)) + " (" + failure.message + ")");
        out.EndObject();
    }
    out.EndArray();
    out.Key("groups");
    out.BeginArray();
    for (const std::string* group : groups) {
        out.BeginObject();
        out.Key("entries");
        out.BeginArray();
        for (size_t i = 0; i < entries_.size(); ++i) {
            const ModuleInfo& info = entries_[i].module->info;
            // The number written is the position in entries_, not in the group: with the group
            // titles A, B, A, group A lists entries 0 and 2.
            if (info.groupTitle != *group) continue;
            out.BeginObject();
            out.Member("entry", static_cast<int64_t>(i));
            out.Member("module", info.name);
            out.Member("open", entries_[i].window && entries_[i].window->Visible());
            out.Member("title", info.entryTitle);
            out.EndObject();
        }
        out.EndArray();
        out.Member("title", *group);
        out.EndObject();
    }
    out.EndArray();
    out.Member("note", note_ ? note_() : std::string());
    out.EndObject();
}

plat::TForm& Shelf::Open(int entry, bool* created) {
    if (entry < 0 || static_cast<size_t>(entry) >= entries_.size())
        throw std::out_of_range("the shelf has no entry " + std::to_string(entry));
    Entry& e = entries_[static_cast<size_t>(entry)];
    if (e.window && !e.window->Visible() && !HoldsUnsavedInput(*e.window)) {
        plat::TForm* stale = e.window;
        // Both references go before the call that can throw, so after a failure the entry is empty
        // and the next Open creates a window instead of using the old pointer.
        e.window = nullptr;
        created_.erase(std::find(created_.begin(), created_.end(), stale));
        modules_.FreeWindow(stale);
    }
    // Must be read before the creation below; a window freed just above counts as none, so its
    // replacement is reported as new.
    if (created) *created = !e.window;
    if (!e.window) {
        e.window = modules_.CreateModuleWindow(*e.module);
        created_.push_back(e.window);
    }
    e.window->Show();
    return *e.window;
}

void Shelf::FreeWindows(const std::function<void(const std::string&)>& report) noexcept {
    for (Entry& entry : entries_) entry.window = nullptr;
    while (!created_.empty()) {
        plat::TForm* window = created_.back();
        // Taken off before it is freed, so a window whose freeing fails is not tried again and the
        // loop ends.
        created_.pop_back();
        try {
            modules_.FreeWindow(window);
        } catch (const std::exception& error) {
            // An exception from report itself would leave this noexcept function and end the
            // program.
            try {
                report(error.what());
            } catch (...) {
            }
        }
    }
}

}  // namespace kestrum::screen
