// The shelf: the modules the host loaded, grouped and named by their module information,
// and the one window of each entry. Opening an entry creates its window (CreateModule) and
// shows it. Opening it again shows the same window while it is shown or holds unsaved input;
// a hidden window without unsaved input is freed (FreeModule) and a new one created, so that
// its list is as stored now. Used on the user-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kestrum/modules/ModuleHost.h"
#include "kestrum/screen/protocol/JsonWriter.h"

namespace plat {
class TForm;
class TWinControl;
}  // namespace plat

namespace kestrum::screen {

// Whether an enabled, visible edit inside the container holds text the user changed; the
// container's own visibility is not asked, so a hidden window answers too.
bool HoldsUnsavedInput(const plat::TWinControl& container);

class Shelf {
  public:
    // The modules must stay loaded while the shelf lives.
    explicit Shelf(ModuleHost& modules);
    ~Shelf();

    // {"groups": [{"title": "基础设置", "entries": [{"entry": 0, "title": "亲属关系设置",
    //   "module": "Pelmora", "open": false}]}], "failures": [{"file", "message"}],
    //  "note": the start page's line, "" for none}
    void Describe(JsonWriter& out) const;

    // The start page's line (UTF-8), asked at every Describe; without one there is none.
    void SetNote(std::function<std::string()> note) { note_ = std::move(note); }

    // Shows the entry's window, creating it first when it has none or when the one it has is
    // hidden and holds no unsaved input (that one is freed first). Raises ModuleError when
    // CreateModule or the FreeModule of the old window fails, and std::out_of_range for an
    // unknown entry. created says whether the window is a new one (its address may be the
    // freed one's).
    plat::TForm& Open(int entry, bool* created = nullptr);

    // Frees every window the shelf created with FreeModule, newest first. A failure is
    // handed to report and the rest are freed all the same.
    void FreeWindows(const std::function<void(const std::string&)>& report) noexcept;

  private:
    struct Entry {
        const ModuleHost::Module* module = nullptr;
        plat::TForm* window = nullptr;
    };
    ModuleHost& modules_;
    std::vector<Entry> entries_;
    std::vector<plat::TForm*> created_;  // in creation order, those not freed yet
    std::function<std::string()> note_;
};

}  // namespace kestrum::screen
