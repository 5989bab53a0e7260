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
    install(TARGETS hello_program RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bin)
endif()
install(TARGETS hello_records hello_records_compat
    EXPORT helloTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hello COMPONENT dev)

if(TARGET hello_targyak)
    install(TARGETS hello_targyak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT targyak)
    # Its web page, one file that opens in a browser, when built (the wasm
    # preset's build/wasm/web/targyak.html).
    if(HELLO_WEB_PAGE)
        install(FILES ${HELLO_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/targyak
                RENAME targyak.html COMPONENT targyak)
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
    # Windows has no man: its manual is the page's Markdown, which reads as
    # plain text.
    if(WIN32)
        install(FILES ${PROJECT_SOURCE_DIR}/docs/targyak.md
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/targyak RENAME targyak.txt
                COMPONENT targyak)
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
# copyright files instead (cmake/debian_files.cmake).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT bin)

if(UNIX)
    include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)
endif()
