// Resolving help topics inside the help folder, and nowhere else.
#include "kestrum/screen/session/HelpTopic.h"

namespace kestrum::screen {

// Turns a help topic into a file path in two steps: the name is checked as text first, then the
// resolved path must still have the help folder as its direct parent.
bool IsPlainFileName(std::string_view topic) {
    return !topic.empty() && topic != "." && topic != ".." &&
           topic.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::filesystem::path> ResolveHelpTopic(const std::filesystem::path& folder,
                                                      std::string_view topic) {
    if (!IsPlainFileName(topic)) return std::nullopt;
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error) return std::nullopt;
    const std::filesystem::path file = std::filesystem::canonical(root / topic, error);
    // A link in the folder that leads elsewhere has another parent once resolved, so it yields
    // nothing.
    if (error || file.parent_path() != root) return std::nullopt;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

}  // namespace kestrum::screen
