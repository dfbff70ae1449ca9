# CLI11 for the Windows build: the machine's Debian headers, seen through the link in the
# dependencies' include folder (scripts/windows-deps).
if(NOT TARGET CLI11::CLI11)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    set_target_properties(CLI11::CLI11 PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${PELMORA_WINDOWS_DEPS}/include)
endif()
set(CLI11_FOUND TRUE)
