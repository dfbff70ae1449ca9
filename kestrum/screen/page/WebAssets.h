// The page's files (web/), compiled into the host so that it serves them from wherever it
// runs. WebAssets.cpp is generated at build time by EmbedWebAssets.cmake.
#pragma once

#include <string_view>

namespace kestrum::screen {

struct WebAsset {
    std::string_view name;  // file name in web/, e.g. "screen.js"
    std::string_view contentType;
    std::string_view body;
};

// The asset of that file name, or none.
const WebAsset* FindWebAsset(std::string_view name);

}  // namespace kestrum::screen
