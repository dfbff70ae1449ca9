// Where the catalogues of the program's messages lie, on every platform.
#include "kestrum/settings/Translation.h"

#include "kestrum/settings/HostPaths.h"

namespace kestrum {

std::filesystem::path CatalogueFolder(const HostPaths& paths) {
    return (paths.executableDir / (paths.Installed() ? KESTRUM_LOCALE_FROM_BIN : "../locale"))
        .lexically_normal();
}

}  // namespace kestrum
