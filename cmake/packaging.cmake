# Packages made with cpack from a build (top level, HELLO_INSTALL on):
#
#     cpack -G DEB   hello_VERSION_ARCH.deb: everything installed, under /usr
#     cpack -G ZIP   the programs and the licence (component bin); on the
#                    Windows build hello.exe and every other program there
#
# Any program whose install rule names no component, or names bin, goes into
# both.

set(CPACK_PACKAGE_NAME hello)
set(CPACK_PACKAGE_VENDOR "the hello developers")
set(CPACK_PACKAGE_CONTACT "hello developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "The greeting program hello, and the record library hello-records (the header\n"
    "<hello/records.h>, a CMake package and a pkg-config file) that reads item\n"
    "records from text data files in a fixed-column or a space-separated layout.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_SOURCE_GENERATOR "")

# Debian: one package holding every component, under /usr. dpkg-shlibdeps finds the shared
# libraries the programs load and writes the Depends field from them (none for
# a statically linked build). Debian keeps the licence in the copyright file
# that the install rules put in /usr/share/doc/hello.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "hello developers")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL OFF)

# The archive: the bin component alone, in one ZIP.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL bin)
set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

include(CPack)
