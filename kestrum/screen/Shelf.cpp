// The shelf's entries and their windows.
#include "kestrum/screen/Shelf.h"

#include <stdexcept>

#include "platform/ui/TForm.h"

namespace kestrum::screen {

using nlohmann::json;

Shelf::Shelf(ModuleHost& modules) : modules_(modules) {
    for (const ModuleHost::Module* module : modules_.Modules())
        entries_.push_back({module, nullptr});
}

Shelf::~Shelf() = default;

json Shelf::Describe() const {
    json groups = json::array();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ModuleInfo& info = entries_[i].module->info;
        // The index is the number Open takes. "open" tells whether the window shows: one created
        // and hidden since reads false, as does an entry never opened.
        json entry{{"entry", i},
                   {"title", info.entryTitle},
                   {"module", info.name},
                   {"open", entries_[i].window && entries_[i].window->Visible()}};
        json* group = nullptr;
        for (json& candidate : groups) {
            if (candidate["title"] == info.groupTitle) group = &candidate;
        }
        if (!group) {
            groups.push_back(json{{"title", info.groupTitle}, {"entries", json::array()}});
            // Taken only after the push, which may move the groups already in the array.
            group = &groups.back();
        }
        (*group)["entries"].push_back(std::move(entry));
    }
    json failures = json::array();
    for (const ModuleHost::LoadFailure& failure : modules_.Failures()) {
        // The reason first, as the host's own listing gives it.
        failures.push_back(json{{"file", failure.path.filename().string()},
                                {"message", std::string(ProblemName(failure.problem)) + " (" +
                                                failure.message + ")"}});
    }
    return json{{"groups", std::move(groups)}, {"failures", std::move(failures)}};
}

plat::TForm& Shelf::Open(int entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= entries_.size())
        throw std::out_of_range("the shelf has no entry " + std::to_string(entry));
    Entry& e = entries_[static_cast<size_t>(entry)];
    // When CreateWindow raises, the entry still has no window and created_ gains nothing, so the
    // next Open tries again.
    if (!e.window) {
        e.window = modules_.CreateWindow(*e.module);
        created_.push_back(e.window);
    }
    e.window->Show();
    return *e.window;
}

void Shelf::FreeWindows(const std::function<void(const std::string&)>& report) noexcept {
    // The entries forget their windows first, so none points to a freed one.
    for (Entry& entry : entries_) entry.window = nullptr;
    while (!created_.empty()) {
        plat::TForm* window = created_.back();
        // Taken off the list before it is freed: a window whose freeing fails is not tried twice,
        // and the loop ends.
        created_.pop_back();
        try {
            modules_.FreeWindow(window);
        } catch (const std::exception& error) {
            // An exception from report must not leave this noexcept function, which would end the
            // process, nor keep the remaining windows from being freed.
            try {
                report(error.what());
            } catch (...) {
            }
        }
    }
}

}  // namespace kestrum::screen
