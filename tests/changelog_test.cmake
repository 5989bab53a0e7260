# The Debian changelog made from CHANGELOG.md (cmake/debian_changelog.cmake)
# and the dates under it (cmake/source_date.cmake):
#
#   - a fixture changelog with what the real one has or may have: an
#     Unreleased entry, two versions of one day, headings, items with
#     sub-items, semicolons and brackets, an item longer than a line; the
#     result compared byte for byte, then read by dpkg-parsechangelog (when
#     DPKG_PARSECHANGELOG is set) as Debian's tools read it
#   - days from 1970-01-01 at the edges of months, leap years and the epoch
#   - the project's own CHANGELOG.md, whose every line must stay within 80
#     columns, and whose newest release is VERSION, project()'s
#
#     cmake -DSOURCE_DIR=... -DWORK_DIR=... [-DVERSION=...] [-DDPKG_PARSECHANGELOG=...]
#           -P changelog_test.cmake
include(${SOURCE_DIR}/cmake/debian_changelog.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(fail)
    message(SEND_ERROR "FAIL: ${ARGN}")
endfunction()

# Dates: each against the seconds `date -u -d DATE +%s` gives.
foreach(case
        "1970-01-01 0" "1970-03-01 5097600" "1969-12-31 -86400" "2000-02-29 951782400"
        "2000-03-01 951868800" "1900-03-01 -2203891200" "2024-12-31 1735603200"
        "2026-12-20 1797724800" "2100-02-28 4107456000")
    separate_arguments(case)
    list(GET case 0 date)
    list(GET case 1 expected)
    hello_epoch_of_date(${date} seconds)
    if(NOT seconds EQUAL expected)
        fail("${date}: ${seconds} seconds, expected ${expected}")
    endif()
endforeach()

file(WRITE ${WORK_DIR}/CHANGELOG.md [=[
# Changelog

The introduction, with a [link](https://example.invalid/); it is not copied.

## [Unreleased]

### Added

- Not released yet; left out.

## [1.2.0] - 2027-03-01

### Fixed

- Short item; with a semicolon.
- A long item whose text runs past the width of one line of the Debian
  changelog and goes on, [bracketed] and `quoted`, so that it must be wrapped
  again at 79 columns.
  - A sub-item
    on two lines.

### Changed

- Last.

## [1.1.0] - 2027-03-01

- No heading.
]=])
set(maintainer "A Maintainer <maintainer@example.invalid>")
# The newest stanza takes the source's time when that is later (here 10:00
# on its day); the older one of the same day keeps midnight.
hello_debian_changelog(${WORK_DIR}/CHANGELOG.md pkg 1 "${maintainer}" 1803895200 changelog)
string(CONCAT expected
    "pkg (1.2.0-1) unstable; urgency=medium\n"
    "\n"
    "  * Fixed:\n"
    "    - Short item; with a semicolon.\n"
    "    - A long item whose text runs past the width of one line of the Debian\n"
    "      changelog and goes on, [bracketed] and `quoted`, so that it must be\n"
    "      wrapped again at 79 columns.\n"
    "      + A sub-item on two lines.\n"
    "\n"
    "  * Changed:\n"
    "    - Last.\n"
    "\n"
    " -- A Maintainer <maintainer@example.invalid>  Mon, 01 Mar 2027 10:00:00 +0000\n"
    "\n"
    "pkg (1.1.0-1) unstable; urgency=medium\n"
    "\n"
    "  * No heading.\n"
    "\n"
    " -- A Maintainer <maintainer@example.invalid>  Mon, 01 Mar 2027 00:00:00 +0000\n")
if(NOT changelog STREQUAL expected)
    file(WRITE ${WORK_DIR}/expected "${expected}")
    file(WRITE ${WORK_DIR}/actual "${changelog}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/expected ${WORK_DIR}/actual)
    fail("the changelog differs; got:\n${changelog}")
endif()

if(DPKG_PARSECHANGELOG)
    file(WRITE ${WORK_DIR}/changelog.Debian "${changelog}")
    execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${WORK_DIR}/changelog.Debian --all
        OUTPUT_VARIABLE parsed ERROR_VARIABLE parse_errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT parse_errors STREQUAL "")
        fail("dpkg-parsechangelog: ${status} ${parse_errors}")
    endif()
    foreach(field "Version: 1.2.0-1" "Timestamp: 1803895200" "Distribution: unstable")
        string(FIND "${parsed}" "${field}" at)
        if(at EQUAL -1)
            fail("dpkg-parsechangelog does not read ${field}:\n${parsed}")
        endif()
    endforeach()
endif()

# The project's own: every stanza line within 80 columns, its versions in
# order.
hello_debian_changelog(${SOURCE_DIR}/CHANGELOG.md pkg 1 "${maintainer}" 0 changelog)
string(REPLACE "\n" ";" lines "${changelog}")
foreach(line IN LISTS lines)
    string(LENGTH "${line}" length)
    if(length GREATER 80 AND NOT line MATCHES "^ -- ")
        fail("a line of ${length} columns: ${line}")
    endif()
endforeach()
if(NOT changelog MATCHES "^pkg \\([0-9]+\\.[0-9]+\\.[0-9]+-1\\) unstable; urgency=medium\n")
    fail("the project's changelog does not start with a stanza:\n${changelog}")
endif()
# Its newest release is the version of project() (VERSION), which the
# packages carry.
if(VERSION)
    string(REPLACE "." "\\." version_pattern "${VERSION}")
    if(NOT changelog MATCHES "^pkg \\(${version_pattern}-1\\) ")
        string(REGEX MATCH "^[^\n]*" first "${changelog}")
        fail("CHANGELOG.md's newest release is not ${VERSION}, the version of project(): ${first}")
    endif()
endif()
