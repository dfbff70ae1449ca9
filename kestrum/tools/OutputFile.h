// Writing a file whole or not at all.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrum {

// Writes the bytes under a temporary name beside `file`, syncs them and renames the result
// onto `file`, replacing a file there: a failure leaves `file` as it was. Raises
// std::runtime_error naming the file and the system's reason.
void WriteFileWhole(const std::filesystem::path& file, std::string_view bytes);

}  // namespace kestrum
