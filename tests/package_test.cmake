# Makes the packages of the build in BUILD_DIR with cpack (GENERATOR DEB or
# ZIP) in WORK_DIR and checks each one's listing.
#
#   ZIP   one archive, targyak-VERSION-*.zip, holding every path in EXPECT
#         (a ;-list, each matched as a path ending), each entry once, all
#         under the one folder targyak-VERSION/
#   DEB   exactly the packages named in PACKAGES; for each NAME of them,
#         EXPECT_NAME as above, and DEPENDS_NAME, a ;-list of package names
#         that the Depends field must start an entry with ("" when it must
#         have none: a statically linked program, a static library). Every
#         manual page in a package passes `man --warnings` (when MAN is set).
#         The consumer project (CONSUMER, with CONSUMER_GENERATOR, CXX,
#         CXX_FLAGS and LINKER_FLAGS as the build's) builds
#         with find_package(hello) from the unpacked library package alone:
#         its CMake package names no file the package lacks. Each package's
#         version is VERSION-1 (project()'s, with the packaging's revision),
#         its changelog.Debian.gz starts with that version's stanza, and the
#         targyak it holds says VERSION in --version.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(COMMAND ${CPACK} -G ${GENERATOR} --config ${BUILD_DIR}/CPackConfig.cmake
                        -B ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack -G ${GENERATOR} failed:\n${output}")
endif()

# Fails unless the listing (one path a line, whatever the lister puts before
# it) holds each of the paths that follow.
function(expect_listing package listing)
    string(REGEX REPLACE "[^\n]* \\./" "" listing "${listing}")
    string(REPLACE "\n" ";" paths "${listing}")
    foreach(expected IN LISTS ARGN)
        set(found FALSE)
        foreach(path IN LISTS paths)
            if(path MATCHES "(^|/)${expected}$")
                set(found TRUE)
            endif()
        endforeach()
        if(NOT found)
            message(FATAL_ERROR "${package} lacks ${expected}")
        endif()
    endforeach()
endfunction()

if(GENERATOR STREQUAL "ZIP")
    file(GLOB package ${WORK_DIR}/*.zip)
    list(LENGTH package count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "no single ZIP package in ${WORK_DIR}: ${package}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE listing
                    RESULT_VARIABLE status)
    message(STATUS "${package}:\n${listing}")
    get_filename_component(name ${package} NAME)
    if(NOT name MATCHES "^targyak-${VERSION}-.*\\.zip$")
        message(FATAL_ERROR "${name}: expected targyak-${VERSION}-SYSTEM-PROCESSOR.zip")
    endif()
    string(REGEX REPLACE "\n$" "" entries "${listing}")
    string(REPLACE "\n" ";" entries "${entries}")
    set(seen "")
    foreach(entry IN LISTS entries)
        if(NOT entry MATCHES "^targyak-${VERSION}/")
            message(FATAL_ERROR "${name}: ${entry} is not under targyak-${VERSION}/")
        endif()
        if(entry IN_LIST seen)
            message(FATAL_ERROR "${name}: ${entry} twice")
        endif()
        list(APPEND seen "${entry}")
    endforeach()
    expect_listing(${package} "${listing}" ${EXPECT})
    # The texts at a Windows folder's top open in Notepad: CR LF ends every
    # line, and the manual is set as text, not its Markdown.
    set(unpacked ${WORK_DIR}/unzipped)
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${unpacked})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${unpacked})
    file(GLOB texts ${unpacked}/targyak-${VERSION}/*.txt)
    foreach(text IN LISTS texts)
        # As bytes (file(READ) as text takes CR LF for a line feed), a
        # space after each, so that a line feed is found at a byte's place.
        file(READ ${text} bytes HEX)
        string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
        string(REPLACE "0d 0a " "" bare "${bytes}")
        string(FIND "${bare}" "0a " bare_line_feed)
        if(NOT bare_line_feed EQUAL -1 OR NOT bytes MATCHES "0d 0a $")
            message(FATAL_ERROR "${text}: a line not ended with CR LF")
        endif()
    endforeach()
    if(EXISTS ${unpacked}/targyak-${VERSION}/targyak.txt)
        file(STRINGS ${unpacked}/targyak-${VERSION}/targyak.txt first LIMIT_COUNT 1)
        if(NOT first MATCHES "^targyak\\(1\\) +User Commands +targyak\\(1\\)")
            message(FATAL_ERROR "targyak.txt is not the manual set as text: ${first}")
        endif()
    endif()
    return()
endif()

file(GLOB packages ${WORK_DIR}/*.deb)
set(names "")
foreach(package IN LISTS packages)
    execute_process(COMMAND dpkg-deb --field ${package} Package OUTPUT_VARIABLE name
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND names ${name})
endforeach()
set(sorted_names ${names})
set(sorted_expected ${PACKAGES})
list(SORT sorted_names)
list(SORT sorted_expected)
if(NOT sorted_names STREQUAL sorted_expected)
    message(FATAL_ERROR "packages made: ${sorted_names}; expected: ${sorted_expected}")
endif()

foreach(package IN LISTS packages)
    execute_process(COMMAND dpkg-deb --field ${package} Package OUTPUT_VARIABLE name
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND dpkg-deb --contents ${package} OUTPUT_VARIABLE listing
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb cannot list ${package}")
    endif()
    message(STATUS "${package}:\n${listing}")
    expect_listing(${name} "${listing}" ${EXPECT_${name}})

    execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends)
    string(STRIP "${depends}" depends)
    message(STATUS "${name} Depends: ${depends}")
    if(DEPENDS_${name} STREQUAL "" AND NOT depends STREQUAL "")
        message(FATAL_ERROR "${name} should depend on nothing, but depends on: ${depends}")
    endif()
    foreach(dependency IN LISTS DEPENDS_${name})
        string(REPLACE "+" "\\+" pattern "${dependency}")
        if(NOT depends MATCHES "(^|, )${pattern}")
            message(FATAL_ERROR "${name}: Depends (${depends}) lacks ${dependency}")
        endif()
    endforeach()

    set(unpacked ${WORK_DIR}/unpacked/${name})
    file(MAKE_DIRECTORY ${unpacked})
    execute_process(COMMAND dpkg-deb -x ${package} ${unpacked} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb cannot unpack ${package}")
    endif()

    # One version: project()'s, in the package's field, its changelog and
    # the program's --version.
    execute_process(COMMAND dpkg-deb --field ${package} Version OUTPUT_VARIABLE version
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT version STREQUAL "${VERSION}-1")
        message(FATAL_ERROR "${name}: version ${version}, expected ${VERSION}-1")
    endif()
    execute_process(COMMAND gzip -dc ${unpacked}/usr/share/doc/${name}/changelog.Debian.gz
                    OUTPUT_VARIABLE changelog RESULT_VARIABLE status)
    string(FIND "${changelog}" "${name} (${VERSION}-1) unstable; urgency=medium\n" at)
    if(NOT status EQUAL 0 OR NOT at EQUAL 0)
        message(FATAL_ERROR "${name}: changelog.Debian.gz does not start with ${VERSION}-1:\n"
                            "${changelog}")
    endif()
    if(EXISTS ${unpacked}/usr/bin/targyak)
        execute_process(COMMAND ${unpacked}/usr/bin/targyak --version OUTPUT_VARIABLE said)
        if(NOT said STREQUAL "targyak (hello) ${VERSION}\n")
            message(FATAL_ERROR "${name}: targyak --version says ${said}")
        endif()
    endif()

    file(GLOB_RECURSE config ${unpacked}/usr/*/helloConfig.cmake)
    if(CONSUMER AND config)
        set(consumer ${WORK_DIR}/consumer-${name})
        foreach(command
                "${CMAKE_COMMAND};-S;${CONSUMER};-B;${consumer};-G;${CONSUMER_GENERATOR};-DCMAKE_CXX_COMPILER=${CXX};-DCMAKE_CXX_FLAGS=${CXX_FLAGS};-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS};-DHELLO_USE=package;-DCMAKE_PREFIX_PATH=${unpacked}/usr"
                "${CMAKE_COMMAND};--build;${consumer}" "${consumer}/consumer")
            execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output
                            ERROR_VARIABLE output)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR "${name}: the consumer does not build on it alone:\n${output}")
            endif()
        endforeach()
    endif()

    # The manual pages as installed, compressed.
    if(MAN)
        file(GLOB pages ${unpacked}/usr/share/man/man*/*)
        message(STATUS "${name}: manual pages ${pages}")
        foreach(page IN LISTS pages)
            execute_process(COMMAND ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z ${page}
                OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
            if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
                message(FATAL_ERROR "${name}: man --warnings on ${page}:\n${warnings}")
            endif()
        endforeach()
    endif()
endforeach()
