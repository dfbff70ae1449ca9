// The names of the reasons a file is not loaded as a module. Reading a library's header and
// the loader's refusals differ between the platforms: LibraryFile_elf.cpp (Linux) and
// LibraryFile_pe.cpp (Windows).
#include "kestrum/modules/LibraryFile.h"

namespace kestrum {

std::string_view ProblemName(LoadProblem problem) {
    switch (problem) {
        case LoadProblem::NotALibrary:
            return "not a library";
        case LoadProblem::WrongArchitecture:
            return "wrong architecture";
        case LoadProblem::MissingDependency:
            return "missing dependency";
        case LoadProblem::NotAModule:
            return "not a module";
        case LoadProblem::MissingExport:
            return "missing export";
        case LoadProblem::ModuleFailed:
            return "module failed";
        case LoadProblem::CannotLoad:
            return "cannot load";
    }
    return "cannot load";
}

}  // namespace kestrum
