# Running the Windows build's programs under Wine: CTest runs every test program (and lists
# the cases of each) through ${CMAKE_BINARY_DIR}/wine-run, made here from
# tests/windows/wine-run.in. Wine's state lives in the build tree (wine/, never ~/.wine);
# the programs find the platform library, the compiler's runtime libraries and libpq
# through WINEPATH.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # 32-bit programs need Debian's wine32:i386 (scripts/install-deps windows-i686-run).
    find_program(PELMORA_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
else()
    find_program(PELMORA_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
endif()
find_program(PELMORA_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT PELMORA_WINE)
    message(STATUS "No Wine for ${CMAKE_SYSTEM_PROCESSOR} programs: the tests are built, "
                   "but CTest cannot run them")
    set(PELMORA_WINE wine-is-missing)
endif()

# The folders of the compiler's runtime libraries (libstdc++, libgcc, winpthread).
set(PELMORA_WINE_PATH ${CMAKE_BINARY_DIR}/bin ${PELMORA_WINDOWS_DEPS}/bin)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}")
        find_file(dll_path ${dll} PATHS /usr/${PELMORA_WINDOWS_TRIPLE}/lib NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
    endif()
    get_filename_component(dll_dir "${dll_path}" DIRECTORY)
    list(APPEND PELMORA_WINE_PATH ${dll_dir})
    unset(dll_path CACHE)
endforeach()
list(REMOVE_DUPLICATES PELMORA_WINE_PATH)
list(JOIN PELMORA_WINE_PATH ";" PELMORA_WINE_PATH)

configure_file(${CMAKE_SOURCE_DIR}/tests/windows/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
