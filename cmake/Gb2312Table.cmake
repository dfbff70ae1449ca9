# pelmora_gb2312_table(TARGET): adds the generated GB2312 table (platform/text/Gb2312Table.h)
# to TARGET's sources. The generator is compiled and run on the machine that builds, with its
# own compiler (the host's c++ when cross-compiling), and uses that machine's glibc iconv.
set(PELMORA_GB2312_GENERATOR_SOURCE ${CMAKE_CURRENT_LIST_DIR}/MakeGb2312Table.cpp)

function(pelmora_gb2312_table target)
    if(CMAKE_CROSSCOMPILING)
        find_program(PELMORA_BUILD_CXX NAMES c++ g++ clang++ REQUIRED
            DOC "The compiler for programs that the build runs on this machine")
        set(compiler ${PELMORA_BUILD_CXX})
    else()
        set(compiler ${CMAKE_CXX_COMPILER})
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/gb2312)
    set(generator ${dir}/MakeGb2312Table)
    set(table ${dir}/Gb2312Table.cpp)
    # A plain command line: the generator takes none of the target's flags (sanitizers,
    # cross-compiling), which the program run here must not have.
    add_custom_command(OUTPUT ${generator}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${compiler} -std=c++17 -O1 -o ${generator} ${PELMORA_GB2312_GENERATOR_SOURCE}
        DEPENDS ${PELMORA_GB2312_GENERATOR_SOURCE}
        COMMENT "Building the GB2312 table's generator"
        VERBATIM)
    add_custom_command(OUTPUT ${table}
        COMMAND ${generator} ${table}
        DEPENDS ${generator}
        COMMENT "Writing the GB2312 table from iconv"
        VERBATIM)
    target_sources(${target} PRIVATE ${table})
endfunction()
