// The process-wide automation class registry that CreateOleObject consults. A host
// registers its classes before it loads any module.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/PlatformApi.h"
#include "platform/automation/Dispatch.h"

namespace plat {

using OleFactory = std::function<DispatchPtr()>;

// Registers (or replaces) the class of a ProgID; ProgIDs are matched without regard to case.
PLATFORM_API void RegisterOleClass(std::string progid, OleFactory factory);
PLATFORM_API void UnregisterOleClass(std::string_view progid);
PLATFORM_API bool IsOleClassRegistered(std::string_view progid);

}  // namespace plat
