# The source archive of the build in BUILD_DIR
# (`cpack --config CPackSourceConfig.cmake`), made in WORK_DIR:
#
#   - it unpacks to hello-VERSION/ and holds the tree (the sources, the
#     presets, the manual pages' Markdown), nothing of git, of a build or
#     of Python's byte code
#   - unpacked in a scratch folder, it configures and builds with the release
#     preset, with no git history to date it, and the program greets
#   - the consumer project takes it in with FetchContent_Declare(hello URL
#     ARCHIVE), as the README writes it
#
#     cmake -DCPACK=... -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=...
#           -DGENERATOR=... -DCXX=... -DCXX_FLAGS=... -DLINKER_FLAGS=... -P source_test.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackSourceConfig.cmake -B ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(archive ${WORK_DIR}/hello-${VERSION}.tar.gz)
if(NOT status EQUAL 0 OR NOT EXISTS ${archive})
    message(FATAL_ERROR "cpack made no ${archive}:\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archive} OUTPUT_VARIABLE listing
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" paths "${listing}")
foreach(expected CMakeLists.txt CMakePresets.json LICENSE CHANGELOG.md README.md
                 include/hello/records.h src/records.cpp src/targyak/cli/main.cpp
                 cmake/packaging.cmake docs/targyak.md docs/hello.md tests/consumer/CMakeLists.txt
                 scripts/install-deps)
    list(FIND paths hello-${VERSION}/${expected} at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${archive} lacks hello-${VERSION}/${expected}")
    endif()
endforeach()
foreach(path IN LISTS paths)
    if(NOT path MATCHES "^hello-${VERSION}/" OR path MATCHES "/\\.git(/|$)|^hello-${VERSION}/build/|/__pycache__/")
        message(FATAL_ERROR "${archive} holds ${path}")
    endif()
endforeach()

set(unpacked ${WORK_DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${unpacked}
                RESULT_VARIABLE status)
set(SOURCE_DIR ${unpacked}/hello-${VERSION})
include(${CMAKE_CURRENT_LIST_DIR}/consumer_build.cmake)

# The release preset, as the README's first command runs it (after
# scripts/install-deps, which unpacks the C libraries' sources: those the
# tree being tested has, C_SOURCES).
step(${CMAKE_COMMAND} --preset release -DHELLO_C_SOURCES=${C_SOURCES} WORKING_DIRECTORY ${SOURCE_DIR})
step(${CMAKE_COMMAND} --build --preset release WORKING_DIRECTORY ${SOURCE_DIR})
execute_process(COMMAND ${SOURCE_DIR}/build/release/hello OUTPUT_VARIABLE greeting RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT greeting STREQUAL "Hello world!\n")
    message(FATAL_ERROR "the program built from ${archive} said (${status}): ${greeting}")
endif()

consumer(fetchcontent ${WORK_DIR}/consumer-fetchcontent -DHELLO_ARCHIVE=${archive})
