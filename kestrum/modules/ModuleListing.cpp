// Listing a modules folder for `kestrum-host modules` and for the host's start.
#include "kestrum/modules/ModuleListing.h"

#include <ostream>

#include "kestrum/settings/MessageFormat.h"
#include "kestrum/settings/Translation.h"

namespace kestrum {

namespace {

// ProblemName in the user's language.
const char* ProblemShown(LoadProblem problem) {
    // There is no default case, so CannotLoad and a value outside the enumeration both reach the
    // return after the switch, and the caller gets a text in every case.
    switch (problem) {
        case LoadProblem::NotALibrary:
            return _("not a library");
        case LoadProblem::WrongArchitecture:
            return _("wrong architecture");
        case LoadProblem::MissingDependency:
            return _("missing dependency");
        case LoadProblem::NotAModule:
            return _("not a module");
        case LoadProblem::MissingExport:
            return _("missing export");
        case LoadProblem::ModuleFailed:
            return _("module failed");
        case LoadProblem::CannotLoad:
            break;
    }
    return _("cannot load");
}

}  // namespace

void PrintModules(const ModuleHost& modules, const std::filesystem::path& folder,
                  std::ostream& out) {
    // The numbered places let a translation put the arguments in another order. The module lines
    // below hold nothing to translate and are written directly.
    out << FormatMessage(_("Modules in {1}:\n"), {folder.string()});
    for (const ModuleHost::Module* module : modules.Modules()) {
        out << "  " << module->path.filename().string() << ": " << module->info.text << '\n';
    }
    for (const ModuleHost::LoadFailure& failure : modules.Failures()) {
        out << FormatMessage(
            _("  not loaded: {1}: {2} ({3})\n"),
            {failure.path.filename().string(), ProblemShown(failure.problem), failure.message});
    }
    // A folder with only failures has already been listed, so the closing line is for a host that
    // has neither modules nor failures.
    if (!modules.Modules().empty() || !modules.Failures().empty()) return;
    // With an error_code is_directory does not throw. A path it cannot examine counts as no
    // folder.
    std::error_code error;
    out << (std::filesystem::is_directory(folder, error) ? _("  (none)\n")
                                                         : _("  (no such folder)\n"));
}

int ListModules(const std::filesystem::path& folder, std::ostream& out) {
    ModuleHost modules;
    modules.LoadFolder(folder);
    PrintModules(modules, folder, out);
    // The status is worked out before the local host is destroyed. Three failures and no module
    // give 1, one module and three failures give 0.
    return modules.Modules().empty() ? 1 : 0;
}

}  // namespace kestrum
