# Cross-building for 32-bit Windows, the module contract's own ABI (__stdcall entry points,
# 32-bit words), with Debian's mingw-w64 (the posix thread model). The libraries that
# scripts/windows-deps builds are looked for in PELMORA_WINDOWS_DEPS
# (build-windows-i686/deps by default).
set(PELMORA_WINDOWS_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
