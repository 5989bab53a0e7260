# Packages made with cpack from a build (top level, HELLO_INSTALL on):
#
#     cpack -G DEB     targyak_VERSION-1_ARCH.deb, the tool and its manual
#                      page (component targyak), and
#                      libhello-records-dev_VERSION-1_ARCH.deb, the record
#                      library (component dev)
#     cpack -G ZIP     targyak-VERSION-SYSTEM-PROCESSOR.zip, one folder
#                      targyak-VERSION holding the programs, the licence, the
#                      manual and the page (components bin and targyak); on
#                      the Windows build hello.exe, targyak.exe
#     cpack --config CPackSourceConfig.cmake
#                      hello-VERSION.tar.gz, the source tree, and the web
#                      page at its top when the build has one
#
# The greeting program hello (component bin) has no Debian package: Debian
# has a package named hello, whose /usr/bin/hello greets just the same, and
# apt would replace one with the other.

set(CPACK_PACKAGE_NAME hello)
set(CPACK_PACKAGE_VENDOR "the hello developers")
set(HELLO_MAINTAINER "hello developers <hello-dev@users.noreply.invalid>")
set(CPACK_PACKAGE_CONTACT "${HELLO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# The values reach cpack as written here, regular expressions included.
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()

# Debian: one package a component. dpkg-shlibdeps writes each one's Depends
# field from the shared libraries its programs load (none when statically
# linked). The version carries the packaging's own revision, 1: the
# changelog of a package with one is changelog.Debian.gz.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HELLO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEBIAN_TARGYAK_PACKAGE_NAME targyak)
set(CPACK_DEBIAN_TARGYAK_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TARGYAK_DESCRIPTION [[checker and converter of item data files
targyak reads item data files (kind, pieces, value and cost, one record a
line) in the fixed-column or the space-separated layout of the hello record
readers, with those readers themselves. Its command check reports each
problem as FILE:LINE:COLUMN with a short code and fixes what is plain;
convert writes the records in the other layout, as CSV, as JSON or as a
workbook (.xlsx), with the kinds converted to UTF-8 from the Hungarian code
pages windows-1250, iso-8859-2 and cp852, and reads them back.]])

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libhello-records-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION [[item record readers of hello (static library)
The record routines of hello read item records (kind, pieces, value and
cost) from text data files: fread the fixed-column layout, xread the
space-separated one, fajlopen opens a data file. This package holds the
header <hello/records.h>, the static library libhello-records.a, a CMake
package (find_package(hello), the targets hello::records and
hello::records_compat) and the pkg-config modules hello-records and
hello-records-compat.]])

set(HELLO_DEB_COMPONENTS dev)
if(TARGET hello_targyak)
    list(PREPEND HELLO_DEB_COMPONENTS targyak)
endif()

# What the Debian packages' staging trees get before cpack packs them
# (cmake/debian_files.cmake): the copyright files, the changelogs, the
# compressed manual pages, Debian's stripping, the lintian overrides; the
# source archive's, the web page (cmake/source_files.cmake); and the ZIP's
# and the source archive's, Debian's modes (cmake/archive_modes.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake ${CMAKE_CURRENT_LIST_DIR}/source_files.cmake
    ${CMAKE_CURRENT_LIST_DIR}/archive_modes.cmake)
find_program(HELLO_GZIP gzip)
set(CPACK_HELLO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_HELLO_STRIP ${CMAKE_STRIP})
set(CPACK_HELLO_GZIP ${HELLO_GZIP})
set(CPACK_HELLO_STATIC ${HELLO_STATIC})
set(CPACK_HELLO_SPDX_LICENSE ${HELLO_SPDX_LICENSE})
set(CPACK_HELLO_WEB_PAGE ${HELLO_WEB_PAGE})
set(CPACK_HELLO_PACKAGES "targyak=targyak" "dev=libhello-records-dev")

# The archive: the programs, in one ZIP (its layout in CPackOptions.cmake):
# targyak-VERSION-windows-i686.zip, one folder targyak-VERSION inside.
string(TOLOWER targyak-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}
       HELLO_ARCHIVE_FILE_NAME)

# The settings that depend on the generator cpack runs, read by cpack
# (CPACK_PROJECT_CONFIG_FILE): each generator's components, and the time
# that the packages' files carry.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_options.cmake.in
    ${PROJECT_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)

# The source archive, hello-VERSION.tar.gz unpacking to hello-VERSION/: the
# tree as it stands, less what builds, editors, Python and git leave in it. The
# patterns are anchored at the source folder, which may itself lie under a
# folder named build.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" source_pattern "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${source_pattern}/\\.git(/|$)"
    "^${source_pattern}/build/"
    "^${source_pattern}/out/"
    "^${source_pattern}/\\.cache/"
    "^${source_pattern}/fuzz/corpus-work/"
    "/__pycache__/"
    "/compile_commands\\.json$"
    "\\.swp$")

include(CPack)
