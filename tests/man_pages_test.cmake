# The manual pages the build made from docs/*.md:
#
#   - each formats with no warning, as lintian runs man on it
#     (`man --warnings -E UTF-8 -l -Tutf8 -Z`)
#   - each has its NAME line in the form whatis and apropos read (lexgrog)
#   - targyak(1) has every section a user looks for, and every long option
#     that `targyak --help` and its commands' --help name, so that an
#     option added to the tool and not to docs/targyak.md is caught
#
#     cmake -DMAN=man -DLEXGROG=lexgrog -DPAGES=a.1;b.1 [-DTARGYAK=...] -P man_pages_test.cmake
foreach(page IN LISTS PAGES)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80
                            ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z ${page}
        OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
        message(SEND_ERROR "man --warnings ${page} (${status}):\n${warnings}")
    endif()
    get_filename_component(name ${page} NAME_WE)
    if(LEXGROG)
        execute_process(COMMAND ${LEXGROG} ${page} OUTPUT_VARIABLE whatis RESULT_VARIABLE status)
        if(NOT status EQUAL 0 OR NOT whatis MATCHES ": \"${name} - [^\n]+\"")
            message(SEND_ERROR "${page}: no whatis entry for ${name} (${status}): ${whatis}")
        endif()
    endif()
endforeach()

if(NOT TARGYAK)
    return()
endif()
list(FILTER PAGES INCLUDE REGEX "/targyak\\.1$")
file(READ ${PAGES} roff)
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS LAYOUTS FINDINGS FIXES "EXIT STATUS" EXAMPLES FILES
                "CODE PAGES" "SEE ALSO")
    string(FIND "${roff}" "\n.SH ${section}\n" at)
    if(at EQUAL -1)
        message(SEND_ERROR "targyak(1) has no section ${section}")
    endif()
endforeach()
foreach(command "" check convert)
    execute_process(COMMAND ${TARGYAK} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(SEND_ERROR "targyak ${command} --help: status ${status}")
    endif()
    string(REGEX MATCHALL "--[a-z][a-z0-9-]*" options "${help}")
    list(REMOVE_DUPLICATES options)
    foreach(option IN LISTS options)
        string(FIND "${roff}" "${option}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "targyak(1) does not document ${option} (targyak ${command} --help)")
        endif()
    endforeach()
endforeach()
