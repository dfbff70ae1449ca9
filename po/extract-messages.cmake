# Extracts the messages marked with _() and N_() in the host's sources into TEMPLATE with
# xgettext; given CATALOGUE, then fails unless that catalogue translates every one of them
# (msgcmp, which counts neither a missing nor a fuzzy translation).
#   cmake -DXGETTEXT=... -DSOURCE_DIR=... -DTEMPLATE=... [-DMSGCMP=... -DCATALOGUE=...] -P this
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/kestrum/*.cpp ${SOURCE_DIR}/kestrum/*.h)
list(SORT sources)
execute_process(
    COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_
            --package-name=kestrum --msgid-bugs-address=maintainers@pelmora.example.org
            --add-comments=TRANSLATORS: --no-wrap --sort-by-file --add-location=file --output=${TEMPLATE}
            ${sources}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "xgettext failed")
endif()
if(NOT CATALOGUE)
    return()
endif()
execute_process(COMMAND ${MSGCMP} ${CATALOGUE} ${TEMPLATE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CATALOGUE} lacks the translations msgcmp names above; "
                        "cmake --build build --target kestrum_po_update merges the new messages "
                        "into it")
endif()
