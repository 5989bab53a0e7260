# Install rules, in three components:
#
#   bin       the greeting program hello, its manual page, the licence
#   targyak   the tool that checks and converts data files, its manual page
#             (on Windows its manual as text), the web page when built
#   dev       the record library: its header, the archive, a CMake package
#             (find_package(hello), hello::records, hello::records_compat)
#             and the pkg-config modules hello-records, hello-records-compat
#
# A parent project that adds this one with HELLO_INSTALL on gets the same
# rules in its own build: its install(EXPORT) of a library that links
# hello::records then finds hello_records in the export set helloTargets.

include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)

set(HELLO_SPDX_LICENSE MIT)
# What stands for the build's clock in the manual pages and the packages.
hello_source_date_epoch(HELLO_SOURCE_DATE_EPOCH)

# The programs are not in the export set: it is the library's, which the
# Debian package libhello-records-dev holds without them.
if(TARGET hello_program)
    install(TARGETS hello_program RUNTIME DESTINATION ${HELLO_PROGRAMS_DIR} COMPONENT bin)
endif()
install(TARGETS hello_records hello_records_compat
    EXPORT helloTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hello COMPONENT dev)

if(TARGET hello_targyak)
    install(TARGETS hello_targyak RUNTIME DESTINATION ${HELLO_PROGRAMS_DIR} COMPONENT targyak)
    # Its web page, one file that opens in a browser, when built (the wasm
    # preset's build/wasm/web/targyak.html).
    if(HELLO_WEB_PAGE)
        install(FILES ${HELLO_WEB_PAGE} DESTINATION ${HELLO_PAGE_DIR} RENAME targyak.html
                COMPONENT targyak)
    endif()
    # The shell completions, where Debian's bash-completion, zsh and fish
    # look for a package's.
    if(NOT WIN32)
        set(completions ${PROJECT_SOURCE_DIR}/src/targyak/completions)
        install(FILES ${completions}/targyak.bash RENAME targyak
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT targyak)
        install(FILES ${completions}/_targyak
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions COMPONENT targyak)
        install(FILES ${completions}/targyak.fish
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d COMPONENT targyak)
    endif()
    # Windows has no man: its manual is the manual page set as plain text
    # by groff, with CR LF line ends (cmake/manual_text.cmake); without
    # go-md2man or groff, its Markdown, which reads as text too.
    if(WIN32)
        find_program(HELLO_GO_MD2MAN go-md2man NO_CMAKE_FIND_ROOT_PATH)
        find_program(HELLO_GROFF groff NO_CMAKE_FIND_ROOT_PATH)
        set(manual ${PROJECT_BINARY_DIR}/targyak.txt)
        if(HELLO_GO_MD2MAN AND HELLO_GROFF)
            set(roff ${PROJECT_BINARY_DIR}/man/targyak.1)
            add_custom_command(OUTPUT ${manual}
                COMMAND ${CMAKE_COMMAND} -DGO_MD2MAN=${HELLO_GO_MD2MAN}
                        -DINPUT=${PROJECT_SOURCE_DIR}/docs/targyak.md -DOUTPUT=${roff} -DNAME=targyak
                        -DSECTION=1 -DVERSION=${PROJECT_VERSION} -DEPOCH=${HELLO_SOURCE_DATE_EPOCH}
                        -P ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
                COMMAND ${CMAKE_COMMAND} -DGROFF=${HELLO_GROFF} -DINPUT=${roff} -DOUTPUT=${manual}
                        -P ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake
                DEPENDS ${PROJECT_SOURCE_DIR}/docs/targyak.md ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
                        ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake
                COMMENT "The manual as text, targyak.txt"
                VERBATIM)
        else()
            message(STATUS "go-md2man or groff not found: the manual goes in as its Markdown")
            file(READ ${PROJECT_SOURCE_DIR}/docs/targyak.md text)
            string(REPLACE "\n" "\r\n" text "${text}")
            file(WRITE ${manual} "${text}")
        endif()
        add_custom_target(hello_manual_text ALL DEPENDS ${manual})
        install(FILES ${manual} DESTINATION . COMPONENT targyak)
    endif()
endif()

set(HELLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hello)
install(EXPORT helloTargets NAMESPACE hello:: DESTINATION ${HELLO_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(cmake/helloConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/helloConfig.cmake
    INSTALL_DESTINATION ${HELLO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/helloConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/helloConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/helloConfigVersion.cmake
    DESTINATION ${HELLO_CMAKE_DIR} COMPONENT dev)

# The pkg-config files name their prefix relative to their own folder, so
# the installed tree can move.
file(RELATIVE_PATH HELLO_PC_PREFIX_FROM_PCDIR
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" HELLO_PC_PREFIX_FROM_PCDIR "${HELLO_PC_PREFIX_FROM_PCDIR}")
foreach(module hello-records hello-records-compat)
    configure_file(cmake/${module}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${module}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${module}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

# The licence beside the programs. The Debian packages carry it in their
# copyright files instead (cmake/debian_files.cmake). On Windows it is
# LICENSE.txt, with CR LF, so that a double click opens it, and beside it a
# README.txt says what the folder holds and how to start.
if(WIN32)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.txt "${text}")
    set(HELLO_README_PAGE "")
    if(HELLO_WEB_PAGE)
        set(HELLO_README_PAGE "  targyak.html   the page: open it in a web browser (a double click) to check,
                 fix and convert a file; the file never leaves the computer
")
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/windows_readme.txt.in ${PROJECT_BINARY_DIR}/README.txt.in
                   @ONLY)
    file(READ ${PROJECT_BINARY_DIR}/README.txt.in text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${text}")
    install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/README.txt DESTINATION .
            COMPONENT bin)
else()
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT bin)
endif()

if(UNIX)
    include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)
endif()
