// Loading module libraries, reading their module information, and creating and freeing
// their windows. The host frees every window a module created (FreeModule) before it unloads
// that module's library. Used on the host's user-interface thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrum/modules/LibraryFile.h"
#include "platform/library/ModuleLibrary.h"

namespace plat {
class TForm;
}

namespace kestrum {

// A module that failed a call of the host: a non-zero status, or an answer that is unusable.
class ModuleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~ModuleError() override;
};

// The module information string, "Pelmora,Basic(基础设置),RelSet(亲属关系设置),2(8),P1",
// read into its fields. Texts are UTF-8.
struct ModuleInfo {
    std::string text;        // the whole string
    std::string name;        // field 1: the module's name
    std::string groupId;     // field 2 before the parentheses ("Basic")
    std::string groupTitle;  // field 2 inside them ("基础设置"); the id when there are none
    std::string entryId;     // field 3 likewise ("RelSet")
    std::string entryTitle;  // "亲属关系设置"
    std::vector<std::string> rest;  // fields 4 and on, which the host gives no meaning

    // Raises ModuleError when the text is not GB2312 or has fewer than three fields.
    static ModuleInfo Parse(std::string_view gb2312);
};

class ModuleHost {
  public:
    struct Module {
        std::filesystem::path path;
        ModuleInfo info;
    };
    struct LoadFailure {
        std::filesystem::path path;
        LoadProblem problem;
        std::string message;  // the details: which entry point, which dependency, ...
    };

    // report receives the failures that the destructor cannot raise (a FreeModule that
    // fails while the host shuts down); by default they go to standard error.
    explicit ModuleHost(std::function<void(const std::string&)> report = nullptr);
    // Frees every window still open, newest first, then unloads the libraries.
    ~ModuleHost();

    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    // Loads a library and reads its module information. Raises plat::ELibraryError when it
    // cannot be loaded, ModuleError when GetModuleInfo fails.
    const Module& Load(const std::filesystem::path& file);
    // Loads every file of the folder as a module library, in name order (hidden files and
    // folders aside). A file that fails is skipped and listed in Failures() with the
    // reason. A missing folder loads nothing.
    void LoadFolder(const std::filesystem::path& folder);

    std::vector<const Module*> Modules() const;
    const std::vector<LoadFailure>& Failures() const { return failures_; }

    // Calls the module's CreateModule; the host owns the window until FreeWindow. Raises
    // ModuleError for a non-zero status or no window.
    plat::TForm* CreateModuleWindow(const Module& module);
    // Calls FreeModule of the module that created the window. The window is forgotten even
    // when FreeModule fails, which raises ModuleError.
    void FreeWindow(plat::TForm* window);
    // Frees the module's windows and unloads its library.
    void Unload(const Module& module);

    size_t WindowCount() const;

  private:
    struct Loaded {
        Module module;
        std::unique_ptr<plat::ModuleLibrary> library;
        std::vector<void*> windows;
    };
    Loaded& Find(const Module& module);
    void FreeAll(Loaded& loaded) noexcept;

    std::function<void(const std::string&)> report_;
    std::vector<std::unique_ptr<Loaded>> loaded_;
    std::vector<LoadFailure> failures_;
};

}  // namespace kestrum
