# nlohmann-json for the Windows build: the machine's Debian headers, seen through the link in
# the dependencies' include folder (scripts/windows-deps).
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${PELMORA_WINDOWS_DEPS}/include)
endif()
set(nlohmann_json_FOUND TRUE)
