# Configures and builds the source tree SOURCE_DIR in scratch folders under
# WORK_DIR the ways a user turns the tests off, and fails unless each builds
# the programs without them:
#
#   -DBUILD_TESTING=OFF     CTest's switch
#   no GoogleTest           neither an installed one nor its sources
file(REMOVE_RECURSE ${WORK_DIR})

function(build_without_tests name expected_message)
    set(build ${WORK_DIR}/${name})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
                -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
                "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" ${ARGN}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${name}: configure failed:\n${output}")
    endif()
    string(FIND "${output}" "${expected_message}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${name}: configure did not say \"${expected_message}\":\n${output}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${name}: build failed:\n${output}")
    endif()
    if(NOT EXISTS ${build}/hello OR EXISTS ${build}/tests/records_test)
        message(FATAL_ERROR "${name}: expected hello and no tests in ${build}")
    endif()
endfunction()

build_without_tests(build-testing-off "Build files have been written" -DBUILD_TESTING=OFF)
build_without_tests(no-googletest "GoogleTest not found: tests are off"
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DHELLO_GTEST_SOURCE_DIR=${WORK_DIR}/no-such-folder)
