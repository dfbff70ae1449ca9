// Which help topics the screen opens: a topic names one file directly inside the help folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrum::screen {

// True for a plain file name: not empty, not "." or "..", no folder separator, no NUL.
bool IsPlainFileName(std::string_view topic);

// The file of the topic: a regular file directly inside the folder, also once symbolic links
// are resolved. Nothing for a topic that is not a plain file name or not such a file.
std::optional<std::filesystem::path> ResolveHelpTopic(const std::filesystem::path& folder,
                                                      std::string_view topic);

}  // namespace kestrum::screen
