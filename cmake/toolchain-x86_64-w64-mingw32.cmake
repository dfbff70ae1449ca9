# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model, whose
# libstdc++ has std::thread and std::mutex). The libraries that scripts/windows-deps builds
# are looked for in PELMORA_WINDOWS_DEPS (build-windows-x86_64/deps by default).
set(PELMORA_WINDOWS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
