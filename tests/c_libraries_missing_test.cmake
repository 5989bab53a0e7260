# With HELLO_C_LIBRARIES, the .xlsx libraries built at configure time and
# then not found stop the configure and name what is missing: a build tree
# whose c-libraries/ has lost expat.pc (its stamp still says they are built)
# configures again to that error, never to a build without .xlsx.
#
#     cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATOR=... -P c_libraries_missing_test.cmake
set(sources ${SOURCE_DIR}/build/c-sources)
if(NOT EXISTS ${sources}/expat.version)
    message("no C sources in ${sources} (scripts/install-deps --c-libraries): skipped")
    return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DHELLO_C_LIBRARIES=ON -DHELLO_BUILD_TESTS=OFF
    -DHELLO_C_SOURCES=${sources})
execute_process(COMMAND ${configure} RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "targyak: .xlsx support ON")
    message(FATAL_ERROR "the first configure did not find the libraries it built:\n${output}")
endif()
file(REMOVE ${WORK_DIR}/c-libraries/lib/pkgconfig/expat.pc)
execute_process(COMMAND ${configure} RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(status EQUAL 0)
    message(FATAL_ERROR "configured without expat.pc:\n${output}")
endif()
string(REGEX REPLACE "[ \n]+" " " said "${output}")
set(wanted "HELLO_C_LIBRARIES is on, but the .xlsx libraries built into .* were not found")
if(NOT said MATCHES "${wanted} \\(expat.pc\\)")
    message(FATAL_ERROR "the configure did not name expat.pc:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
