# Installs the build in BUILD_DIR into a scratch prefix, then builds the
# consumer project and runs it, each way another project takes the library in:
#
#   package        find_package(hello) from the scratch prefix
#   subdirectory   the source tree added with add_subdirectory, in a parent
#                  that has a target named records and installs an export set
#                  of a library linking hello::records; its install is then
#                  used as a package once more
#   pkg-config     compiled with `pkg-config --cflags --libs hello-records`
#                  (when PKG_CONFIG is set)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}")
    endif()
endfunction()

function(expect_installed prefix)
    foreach(installed IN LISTS ARGN)
        if(NOT EXISTS ${prefix}/${installed})
            message(FATAL_ERROR "not installed in ${prefix}: ${installed}")
        endif()
    endforeach()
endfunction()

# Configures, builds and runs the consumer; USE as above.
function(consumer use build)
    step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${build}
         -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} ${ARGN}
         -DHELLO_USE=${use} -DHELLO_SOURCE_DIR=${SOURCE_DIR}
         "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
    step(${CMAKE_COMMAND} --build ${build})
    step(${build}/consumer)
endfunction()

set(library_files
    include/hello/records.h
    ${LIBDIR}/libhello-records.a
    ${LIBDIR}/cmake/hello/helloConfig.cmake
    ${LIBDIR}/pkgconfig/hello-records.pc)

step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
expect_installed(${prefix} bin/hello ${library_files})

consumer(package ${WORK_DIR}/consumer-package -DCMAKE_PREFIX_PATH=${prefix})

set(parent_prefix ${WORK_DIR}/parent-prefix)
consumer(subdirectory ${WORK_DIR}/consumer-subdirectory)
step(${CMAKE_COMMAND} --install ${WORK_DIR}/consumer-subdirectory --prefix ${parent_prefix})
expect_installed(${parent_prefix} ${library_files} ${LIBDIR}/cmake/consumer/consumerTargets.cmake)
consumer(package ${WORK_DIR}/consumer-parent-package -DCMAKE_PREFIX_PATH=${parent_prefix})

if(PKG_CONFIG)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
                ${PKG_CONFIG} --cflags --libs hello-records
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "pkg-config finds no hello-records in ${prefix}")
    endif()
    message(STATUS "pkg-config --cflags --libs hello-records: ${flags}")
    separate_arguments(flags UNIX_COMMAND "${flags}")
    separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
    separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
    set(program ${WORK_DIR}/consumer-pkg-config)
    step(${CXX} -std=c++17 ${cxx_flags} ${SOURCE_DIR}/tests/consumer/main.cpp
         ${SOURCE_DIR}/tests/consumer/legacy.cpp ${flags} ${linker_flags} -o ${program})
    step(${program})
endif()
