# Installs the build in BUILD_DIR into a scratch prefix, then configures,
# builds and runs the consumer project against it, and once more with the
# source tree added as a subdirectory.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}")
    endif()
endfunction()

step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed bin/hello include/hello/records.h)
    if(NOT EXISTS ${prefix}/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
foreach(use package subdirectory)
    set(build ${WORK_DIR}/consumer-${use})
    step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${build}
         -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
         -DHELLO_USE=${use} -DHELLO_SOURCE_DIR=${SOURCE_DIR}
         "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
    step(${CMAKE_COMMAND} --build ${build})
    step(${build}/consumer)
endforeach()
