// Why a file of a modules folder is not loaded as a module: what its header (ELF on Linux, PE
// on Windows) says before the loader sees it, and what the loader's refusal means.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat {
class ELibraryLoadError;
}

namespace kestrum {

enum class LoadProblem {
    NotALibrary,        // no ELF shared object (PE library): a text, an archive, a program
    WrongArchitecture,  // a library for another machine, word size or byte order
    MissingDependency,  // a library it needs is not found, or none defines a symbol it uses
    NotAModule,         // a library with none of the four entry points
    MissingExport,      // a library with some of the entry points, not all
    ModuleFailed,       // GetModuleInfo failed or gave an unusable text
    CannotLoad,         // any other refusal: unreadable, a loader's error of its own
};

// The problem as the host lists it: "not a library", "wrong architecture", ...
std::string_view ProblemName(LoadProblem problem);

struct FileProblem {
    LoadProblem problem;
    std::string message;  // what exactly is wrong, UTF-8
};

// Compares the file's ELF (PE) identification with the running program's own. Nothing when the
// file is a shared object for this machine as far as its header tells; the loader may still
// refuse it.
std::optional<FileProblem> CheckLibraryFile(const std::filesystem::path& file);

// What the loader's refusal of the file means.
FileProblem ClassifyLoadError(const std::filesystem::path& file,
                              const plat::ELibraryLoadError& error);

}  // namespace kestrum
