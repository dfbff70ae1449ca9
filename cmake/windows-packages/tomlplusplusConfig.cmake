# toml++ for the Windows build: the machine's Debian headers, seen through the link in the
# dependencies' include folder (scripts/windows-deps), used header-only (Debian's compiled
# library is a Linux one).
if(NOT TARGET tomlplusplus::tomlplusplus)
    add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
    set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${PELMORA_WINDOWS_DEPS}/include
        INTERFACE_COMPILE_DEFINITIONS TOML_HEADER_ONLY=1)
endif()
set(tomlplusplus_FOUND TRUE)
