# What the install and source archive tests share: running a step, and
# building the consumer project (tests/consumer) one way or another.
#
# Expects SOURCE_DIR (the tree whose tests/consumer is built), GENERATOR,
# CXX, CXX_FLAGS and LINKER_FLAGS.

function(step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}")
    endif()
endfunction()

# Configures, builds and runs the consumer in BUILD; USE is its HELLO_USE
# (package, subdirectory or fetchcontent), the rest more -D settings.
function(consumer use build)
    step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${build}
         -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} ${ARGN}
         -DHELLO_USE=${use} -DHELLO_SOURCE_DIR=${SOURCE_DIR}
         "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
    step(${CMAKE_COMMAND} --build ${build})
    step(${build}/consumer)
endfunction()
