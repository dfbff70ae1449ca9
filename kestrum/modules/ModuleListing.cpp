// Listing a modules folder for `kestrum-host modules` and for the host's start.
#include "kestrum/modules/ModuleListing.h"

#include <ostream>

namespace kestrum {

void PrintModules(const ModuleHost& modules, const std::filesystem::path& folder,
                  std::ostream& out) {
    out << "Modules in " << folder.string() << ":\n";
    for (const ModuleHost::Module* module : modules.Modules()) {
        out << "  " << module->path.filename().string() << ": " << module->info.text << '\n';
    }
    for (const ModuleHost::LoadFailure& failure : modules.Failures()) {
        out << "  not loaded: " << failure.path.filename().string() << ": "
            << ProblemName(failure.problem) << " (" << failure.message << ")\n";
    }
    if (!modules.Modules().empty() || !modules.Failures().empty()) return;
    std::error_code error;
    out << (std::filesystem::is_directory(folder, error) ? "  (none)\n" : "  (no such folder)\n");
}

int ListModules(const std::filesystem::path& folder, std::ostream& out) {
    ModuleHost modules;
    modules.LoadFolder(folder);
    PrintModules(modules, folder, out);
    return modules.Modules().empty() ? 1 : 0;
}

}  // namespace kestrum
