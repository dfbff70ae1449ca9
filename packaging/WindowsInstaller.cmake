# The Windows package: an NSIS installer made by CPack (Debian's nsis), build/kestrum-<version>-
# <win64|win32>.exe. It installs the host, the platform library and the compiler's run-time
# libraries beside it in bin\ (where Windows' loader looks first), libpq.dll there too, the
# modules in lib\kestrum\modules, the help topics in share\kestrum\help and the rime pinyin
# and wubi dictionaries in share\rime-data: the same layout relative to the program as on
# Linux, so that the installed host finds them from its own folder. A Start menu entry starts
# the host, which opens its screen in the default browser.
#   cpack --config build-windows-x86_64/CPackConfig.cmake   (or: make -C build-windows-x86_64 package)
# Silent installation: kestrum-<version>-win64.exe /S /D=C:\Program Files\Kestrum

# The compiler's run-time libraries the programs and libraries are linked against.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(KESTRUM_GCC_RUNTIME libgcc_s_dw2-1.dll)
    set(KESTRUM_NSIS_TARGET x86-unicode)
else()
    set(KESTRUM_GCC_RUNTIME libgcc_s_seh-1.dll)
    set(KESTRUM_NSIS_TARGET amd64-unicode)
endif()
foreach(dll libstdc++-6.dll ${KESTRUM_GCC_RUNTIME} libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "The compiler's run-time library ${dll} was not found")
    endif()
    get_filename_component(path ${path} REALPATH)
    install(FILES ${path} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# libpq.dll, which the host loads with its first PostgreSQL connection, from the libraries
# the Windows build made (kestrum/CMakeLists.txt finds it).
install(FILES ${KESTRUM_LIBPQ_DLL} DESTINATION ${CMAKE_INSTALL_BINDIR})
# SQLite, when the build made it a library of its own rather than linking it in.
find_file(KESTRUM_SQLITE_DLL NAMES libsqlite3-0.dll libsqlite3.dll sqlite3.dll
    HINTS ${PELMORA_WINDOWS_DEPS}/bin ${PELMORA_WINDOWS_DEPS}/lib NO_DEFAULT_PATH)
if(KESTRUM_SQLITE_DLL)
    install(FILES ${KESTRUM_SQLITE_DLL} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The dictionaries the input codes are made from: Debian's rime-data packages, which Windows
# has no counterpart of. The host looks for them in the installation's share folder.
set(KESTRUM_RIME_DATA /usr/share/rime-data CACHE PATH "Where the rime dictionaries are taken from")
foreach(dictionary pinyin_simp.dict.yaml wubi86.dict.yaml)
    if(NOT EXISTS ${KESTRUM_RIME_DATA}/${dictionary})
        message(FATAL_ERROR "${KESTRUM_RIME_DATA}/${dictionary} is missing "
                            "(the Debian packages rime-data-pinyin-simp and rime-data-wubi)")
    endif()
    install(FILES ${KESTRUM_RIME_DATA}/${dictionary} DESTINATION ${CMAKE_INSTALL_DATADIR}/rime-data)
endforeach()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME kestrum)
set(CPACK_PACKAGE_VENDOR "Pelmora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Kestrum")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Kestrum")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "kinship relation settings of the Kestrum information system")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/copyright)
set(CPACK_STRIP_FILES ON)
# The Start menu entry: the host, which opens its screen in the default browser.
set(CPACK_PACKAGE_EXECUTABLES "kestrum-host;Kestrum host")
set(CPACK_NSIS_PACKAGE_NAME "Kestrum host ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Kestrum host")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\kestrum-host.exe")
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit build gets a 64-bit installer (which also installs into the 64-bit Program Files),
# a 32-bit one the classic one; both are Unicode, so that paths keep their characters.
set(CPACK_NSIS_DEFINES "Target ${KESTRUM_NSIS_TARGET}")
if(KESTRUM_NSIS_TARGET STREQUAL "amd64-unicode")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
endif()
include(CPack)
