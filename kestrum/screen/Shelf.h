// The shelf: the modules the host loaded, grouped and named by their module information,
// and the one window of each entry. Opening an entry creates its window the first time
// (CreateModule) and shows it; opening it again shows the same window. Used on the
// user-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kestrum/modules/ModuleHost.h"
#include "kestrum/screen/JsonWriter.h"

namespace plat {
class TForm;
}

namespace kestrum::screen {

class Shelf {
  public:
    // The modules must stay loaded while the shelf lives.
    explicit Shelf(ModuleHost& modules);
    ~Shelf();

    // {"groups": [{"title": "基础设置", "entries": [{"entry": 0, "title": "亲属关系设置",
    //   "module": "Pelmora", "open": false}]}], "failures": [{"file", "message"}]}
    void Describe(JsonWriter& out) const;

    // Shows the entry's window, creating it first when it has none. Raises ModuleError when
    // CreateModule fails and std::out_of_range for an unknown entry.
    plat::TForm& Open(int entry);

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
    std::vector<plat::TForm*> created_;  // in creation order
};

}  // namespace kestrum::screen
