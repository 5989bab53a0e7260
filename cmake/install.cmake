# Install rules: the programs hello and targyak (component bin), and the
# record library, its header, a CMake package and a pkg-config file
# (component dev), so that another project can use find_package(hello) and
# link hello::records, or build with `pkg-config --cflags --libs hello-records`.
#
# A parent project that adds this one with HELLO_INSTALL on gets the same
# rules in its own build: its install(EXPORT) of a library that links
# hello::records then finds hello_records in the export set helloTargets.

include(CMakePackageConfigHelpers)

set(HELLO_SPDX_LICENSE MIT)

install(TARGETS hello_program
    EXPORT helloTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bin)
install(TARGETS hello_records
    EXPORT helloTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hello COMPONENT dev)

# targyak, the tool that checks and converts data files.
if(TARGET hello_targyak)
    install(TARGETS hello_targyak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Its web page, one file that opens in a browser, when built (the wasm
    # preset's build/wasm/web/targyak.html).
    if(HELLO_WEB_PAGE)
        install(FILES ${HELLO_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/targyak
                RENAME targyak.html)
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

# The pkg-config file names its prefix relative to its own folder.
file(RELATIVE_PATH HELLO_PC_PREFIX_FROM_PCDIR
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" HELLO_PC_PREFIX_FROM_PCDIR "${HELLO_PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/hello-records.pc.in ${CMAKE_CURRENT_BINARY_DIR}/hello-records.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hello-records.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The licence beside the programs, and on Debian-style systems the
# machine-readable copyright file that names it by its SPDX identifier.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT bin)
if(UNIX)
    file(READ LICENSE license_text)
    string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
    string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
    string(REPLACE "\n" "\n " license_text "${license_text}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: ${PROJECT_NAME}\n"
        "\n"
        "Files: *\n"
        "Copyright: 2026 the hello developers\n"
        "License: ${HELLO_SPDX_LICENSE}\n"
        " ${license_text}\n")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT bin)
endif()
