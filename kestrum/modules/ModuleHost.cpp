// The module shelf's machinery: libraries, their information strings and their windows.
#include "kestrum/modules/ModuleHost.h"

#include <algorithm>
#include <array>
#include <iostream>

#include "platform/Exceptions.h"
#include "platform/text/CodePage.h"

namespace kestrum {

// Defined out of line, so that under the C++ ABI used on Linux the class's vtable and type
// information are emitted with this file alone.
ModuleError::~ModuleError() = default;

namespace {

// Far more than the 53 bytes a module information string needs; the last byte stays NUL
// whatever the module writes before it.
constexpr size_t kInfoBufferSize = 1024;

// GetModuleInfo, RefreshModule, FreeModule and CreateModule.
constexpr size_t kEntryPointCount = 4;

// Splits at the first "(" provided the field ends in ")": "Basic(基础设置)" gives "Basic" and "基础设置",
// while "A(b(c))" gives "A" and "b(c)". A field without that form becomes both id and title.
void SplitTitle(std::string_view field, std::string& id, std::string& title) {
    const size_t open = field.find('(');
    if (open == std::string_view::npos || field.size() < open + 2 || field.back() != ')') {
        id = title = std::string(field);
        return;
    }
    id = std::string(field.substr(0, open));
    // The 2 takes off both parentheses: "RelSet(x)" has 9 bytes with "(" at 6, leaving 9 - 6 - 2 =
    // 1 byte of title. "A()" gives an empty title.
    title = std::string(field.substr(open + 1, field.size() - open - 2));
}

}  // namespace

// Converts first and splits afterwards: in UTF-8 no byte of a multi-byte character can equal a
// comma or a parenthesis, so searching byte by byte cannot cut a character in two.
ModuleInfo ModuleInfo::Parse(std::string_view gb2312) {
    ModuleInfo info;
    try {
        info.text = plat::AnsiToUtf8(gb2312);
    } catch (const plat::EConvertError& error) {
        throw ModuleError(std::string("the module information is not GB2312 text: ") +
                          error.what());
    }
    std::vector<std::string> fields;
    // For "a,b,c" the fields start at 0, 2 and 4, and the last one runs to the end of the text. An
    // empty text yields one empty field, which the check below refuses.
    for (size_t start = 0;;) {
        const size_t comma = info.text.find(',', start);
        fields.push_back(info.text.substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() < 3 || fields[0].empty()) {
        throw ModuleError("the module information \"" + info.text +
                          "\" does not hold a name, a group and an entry separated by commas");
    }
    info.name = fields[0];
    SplitTitle(fields[1], info.groupId, info.groupTitle);
    SplitTitle(fields[2], info.entryId, info.entryTitle);
    // The check above guarantees three fields, so begin() + 3 is valid; with exactly three, rest
    // is empty.
    info.rest.assign(fields.begin() + 3, fields.end());
    return info;
}

ModuleHost::ModuleHost(std::function<void(const std::string&)> report)
    : report_(std::move(report)) {
    // Tests the member, since the parameter has been moved from. From here on report_ can be
    // called without a test, which FreeAll relies on.
    if (!report_)
        report_ = [](const std::string& message) { std::cerr << "kestrum: " << message << '\n'; };
}

ModuleHost::~ModuleHost() {
    // A module's windows go before its library, because the code that frees them lies in that
    // library.
    while (!loaded_.empty()) {
        FreeAll(*loaded_.back());
        loaded_.pop_back();  // unloads the library
    }
}

// The entry joins loaded_ only after every step has succeeded, so a failure on the way leaves the
// host's list unchanged. The reference returned stays valid while other modules are loaded,
// because each Loaded lies on the heap and the vector moves only pointers; it ends with Unload or
// the host.
const ModuleHost::Module& ModuleHost::Load(const std::filesystem::path& file) {
    auto loaded = std::make_unique<Loaded>();
    loaded->library = plat::ModuleLibrary::Load(file.string());
    std::array<char, kInfoBufferSize> buffer{};
    // GetModuleInfo takes the address of a pointer to the buffer. The answer is read from the
    // buffer itself, so the module has to write its text there.
    char* address = buffer.data();
    const int32_t status = loaded->library->GetModuleInfo(0, &address);
    if (status != 0) {
        throw ModuleError("GetModuleInfo of " + file.string() + " failed with status " +
                          std::to_string(status));
    }
    // Parse receives a plain char pointer and reads up to the first NUL; this one keeps that read
    // inside the buffer.
    buffer.back() = '\0';
    loaded->module.path = file;
    loaded->module.info = ModuleInfo::Parse(buffer.data());
    loaded_.push_back(std::move(loaded));
    return loaded_.back()->module;
}

void ModuleHost::LoadFolder(const std::filesystem::path& folder) {
    // With the error code, a path that is missing or is no folder returns quietly instead of
    // raising.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    }
    // A directory is listed in no particular order; sorting makes the order of Modules() and
    // Failures() the same from one start to the next.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        // Loading a library can run its initialisers, so a file that its header already rules out
        // is kept from the loader.
        if (std::optional<FileProblem> problem = CheckLibraryFile(file)) {
            failures_.push_back({file, problem->problem, problem->message});
            continue;
        }
        try {
            Load(file);
        } catch (const plat::ELibraryLoadError& failure) {
            FileProblem problem = ClassifyLoadError(file, failure);
            failures_.push_back({file, problem.problem, std::move(problem.message)});
        } catch (const plat::EMissingEntryPoint& failure) {
            // All four names missing means an ordinary library; one to three missing means an
            // incomplete module, listed for example as "does not export FreeModule, CreateModule".
            // The constant has to match the number of entry points looked up.
            const bool none = failure.Missing().size() == kEntryPointCount;
            std::string names;
            for (const std::string& name : failure.Missing())
                names += (names.empty() ? "" : ", ") + name;
            failures_.push_back({file, none ? LoadProblem::NotAModule : LoadProblem::MissingExport,
                                 (none ? "exports none of " : "does not export ") + names});
        } catch (const std::exception& failure) {
            failures_.push_back({file, LoadProblem::ModuleFailed, failure.what()});
        }
    }
}

// The pointers are in loading order and refer to the host's own entries: one is valid until its
// module is unloaded.
std::vector<const ModuleHost::Module*> ModuleHost::Modules() const {
    std::vector<const Module*> modules;
    for (const auto& loaded : loaded_) modules.push_back(&loaded->module);
    return modules;
}

// Modules are told apart by address, not by path: pass the reference that Load or Modules() gave.
// A copy of a Module is refused even though its fields are equal.
ModuleHost::Loaded& ModuleHost::Find(const Module& module) {
    for (auto& loaded : loaded_) {
        if (&loaded->module == &module) return *loaded;
    }
    throw ModuleError("the module " + module.path.string() + " is not loaded by this host");
}

plat::TForm* ModuleHost::CreateModuleWindow(const Module& module) {
    Loaded& loaded = Find(module);
    void* window = nullptr;
    int32_t kind = 0;
    const int32_t status = loaded.library->CreateModule(&window, 0, 0, 0, 0, 0, &kind);
    if (status != 0) {
        throw ModuleError("CreateModule of " + module.info.name + " failed with status " +
                          std::to_string(status));
    }
    if (!window) throw ModuleError("CreateModule of " + module.info.name + " gave no window");
    // Recorded before it is returned, so that Unload and the destructor free the window if the
    // caller never does.
    loaded.windows.push_back(window);
    // The module hands over the address of its platform form.
    return static_cast<plat::TForm*>(window);
}

// Searches the window lists of all modules for the owner, since the window must be freed by the
// library that made it. A null pointer is in no list, as CreateModuleWindow refuses one, and ends
// in the error below.
void ModuleHost::FreeWindow(plat::TForm* window) {
    for (auto& loaded : loaded_) {
        auto it =
            std::find(loaded->windows.begin(), loaded->windows.end(), static_cast<void*>(window));
        if (it == loaded->windows.end()) continue;
        // Copied out first, because the erase invalidates the iterator and FreeModule needs the
        // address of a pointer. Erasing before the call keeps a window whose FreeModule failed
        // from being freed a second time by FreeAll.
        void* location = *it;
        loaded->windows.erase(it);
        const int32_t status = loaded->library->FreeModule(&location);
        if (status != 0) {
            throw ModuleError("FreeModule of " + loaded->module.info.name + " failed with status " +
                              std::to_string(status));
        }
        return;
    }
    throw ModuleError("the window was not created by a module of this host");
}

// A window that fails to be freed is reported, not raised, and the library is unloaded all the
// same. Afterwards `module` refers to a destroyed entry if it came from this host's list, so the
// caller must drop it.
void ModuleHost::Unload(const Module& module) {
    Loaded& loaded = Find(module);
    FreeAll(loaded);
    loaded_.erase(std::find_if(loaded_.begin(), loaded_.end(),
                               [&](const auto& candidate) { return candidate.get() == &loaded; }));
}

size_t ModuleHost::WindowCount() const {
    size_t count = 0;
    for (const auto& loaded : loaded_) count += loaded->windows.size();
    return count;
}

// Each window leaves the list before its FreeModule call, so the loop ends even if every call
// fails. Windows created as A, B, C are freed as C, B, A.
void ModuleHost::FreeAll(Loaded& loaded) noexcept {
    while (!loaded.windows.empty()) {
        void* location = loaded.windows.back();
        loaded.windows.pop_back();
        const int32_t status = loaded.library->FreeModule(&location);
        if (status == 0) continue;
        // Building the message can throw as well as the report itself; an exception leaving this
        // noexcept function would end the program with windows still open.
        try {
            report_("FreeModule of " + loaded.module.info.name + " failed with status " +
                    std::to_string(status));
        } catch (...) {
            // Shutting down goes on whatever the report does.
        }
    }
}

}  // namespace kestrum
