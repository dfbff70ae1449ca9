// The list of a modules folder as the host shows it: each module with the information it
// reports about itself, then each file that was not loaded, with the reason.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "kestrum/modules/ModuleHost.h"

namespace kestrum {

// Writes what modules loaded from folder: "Modules in FOLDER:", then one line a module,
// "  libPelmora.so: Pelmora,Basic(...),...", and one a failure,
// "  not loaded: README: not a library (the file is not in the ELF format)".
void PrintModules(const ModuleHost& modules, const std::filesystem::path& folder,
                  std::ostream& out);

// kestrum-host modules: loads the folder's libraries, lists them and unloads them again.
// Only GetModuleInfo is called: no window is created. Returns the exit status, 0 when at
// least one module loaded, 1 otherwise.
int ListModules(const std::filesystem::path& folder, std::ostream& out);

}  // namespace kestrum
