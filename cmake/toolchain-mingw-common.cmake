# What the two Windows toolchain files share; PELMORA_WINDOWS_ARCH names the architecture.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PELMORA_WINDOWS_ARCH})
set(PELMORA_WINDOWS_TRIPLE ${PELMORA_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${PELMORA_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELMORA_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELMORA_WINDOWS_TRIPLE}-windres)
set(CMAKE_AR ${PELMORA_WINDOWS_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PELMORA_WINDOWS_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT PELMORA_WINDOWS_DEPS)
    get_filename_component(PELMORA_WINDOWS_DEPS
        ${CMAKE_CURRENT_LIST_DIR}/../build-windows-${PELMORA_WINDOWS_ARCH}/deps ABSOLUTE)
endif()
# Checks that CMake compiles in a scratch project see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMORA_WINDOWS_DEPS)

# Libraries, headers and packages come from the cross-built dependencies and the compiler's
# own sysroot only; programs that the build runs are the machine's.
set(CMAKE_FIND_ROOT_PATH ${PELMORA_WINDOWS_DEPS} /usr/${PELMORA_WINDOWS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only libraries have no Windows package: their CMake packages are described in
# cmake/windows-packages over the links in deps/include to the machine's Debian headers.
foreach(package nlohmann_json CLI11 tomlplusplus)
    set(${package}_DIR ${CMAKE_CURRENT_LIST_DIR}/windows-packages CACHE PATH "")
endforeach()
set(Boost_INCLUDE_DIR ${PELMORA_WINDOWS_DEPS}/include CACHE PATH "")
set(Boost_NO_SYSTEM_PATHS ON CACHE BOOL "")
# pkg-config sees the cross-built libraries' .pc files only, never the machine's Linux ones.
set(ENV{PKG_CONFIG_LIBDIR} ${PELMORA_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
