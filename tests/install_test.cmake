# Installs the build in BUILD_DIR into a scratch prefix, then builds the
# consumer project and runs it, each way another project takes the library in:
#
#   package        find_package(hello) from the scratch prefix
#   subdirectory   the source tree added with add_subdirectory, in a parent
#                  that has a target named records, a program named hello,
#                  and installs an export set of a library linking
#                  hello::records; its install is then used as a package
#                  once more. The added project builds no greeting program
#                  unless the parent sets HELLO_BUILD_PROGRAM, as it does
#                  once
#   pkg-config     compiled with `pkg-config --cflags hello-records`, the
#                  bare "records.h" file with hello-records-compat, linked
#                  with `pkg-config --libs hello-records` (when PKG_CONFIG is
#                  set)
#
# Each way, the consumer's own records.h is not shadowed by the library's,
# and its code that includes the bare "records.h" builds through
# hello::records_compat. MAN_PAGES is a ;-list of the manual pages the build
# made, which the install must hold too.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/consumer_build.cmake)

function(expect_installed prefix)
    foreach(installed IN LISTS ARGN)
        if(NOT EXISTS ${prefix}/${installed})
            message(FATAL_ERROR "not installed in ${prefix}: ${installed}")
        endif()
    endforeach()
endfunction()

set(library_files
    include/hello/records.h
    ${LIBDIR}/libhello-records.a
    ${LIBDIR}/cmake/hello/helloConfig.cmake
    ${LIBDIR}/pkgconfig/hello-records.pc
    ${LIBDIR}/pkgconfig/hello-records-compat.pc)
set(man_files "")
foreach(page IN LISTS MAN_PAGES)
    get_filename_component(name ${page} NAME)
    list(APPEND man_files share/man/man1/${name})
endforeach()

step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
expect_installed(${prefix} bin/hello ${library_files} ${man_files})

consumer(package ${WORK_DIR}/consumer-package -DCMAKE_PREFIX_PATH=${prefix})

set(parent_prefix ${WORK_DIR}/parent-prefix)
consumer(subdirectory ${WORK_DIR}/consumer-subdirectory)
step(${CMAKE_COMMAND} --install ${WORK_DIR}/consumer-subdirectory --prefix ${parent_prefix})
# The parent's install folders are the parent's own.
file(STRINGS ${WORK_DIR}/consumer-subdirectory/CMakeCache.txt parent_libdir
     REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" parent_libdir "${parent_libdir}")
string(REPLACE "${LIBDIR}/" "${parent_libdir}/" parent_library_files "${library_files}")
expect_installed(${parent_prefix} ${parent_library_files}
                 ${parent_libdir}/cmake/consumer/consumerTargets.cmake)
consumer(package ${WORK_DIR}/consumer-parent-package -DCMAKE_PREFIX_PATH=${parent_prefix})
# A parent that asks for the greeting program gets it, in the added
# project's binary folder.
consumer(subdirectory ${WORK_DIR}/consumer-with-program -DHELLO_BUILD_PROGRAM=ON)
if(NOT EXISTS ${WORK_DIR}/consumer-with-program/hello-build/hello${CMAKE_EXECUTABLE_SUFFIX})
    message(FATAL_ERROR "-DHELLO_BUILD_PROGRAM=ON built no hello in consumer-with-program/hello-build")
endif()

if(PKG_CONFIG)
    function(pkg_config out)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
                    ${PKG_CONFIG} ${ARGN}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "pkg-config ${ARGN}: nothing found in ${prefix}")
        endif()
        message(STATUS "pkg-config ${ARGN}: ${flags}")
        separate_arguments(flags UNIX_COMMAND "${flags}")
        set(${out} ${flags} PARENT_SCOPE)
    endfunction()
    pkg_config(cflags --cflags hello-records)
    pkg_config(compat_cflags --cflags hello-records-compat)
    pkg_config(libs --libs hello-records-compat)
    separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
    separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
    set(consumer ${SOURCE_DIR}/tests/consumer)
    set(objects ${WORK_DIR}/consumer-pkg-config-main.o ${WORK_DIR}/consumer-pkg-config-legacy.o)
    # The library's flags first, the consumer's own folder after them: its
    # records.h must still be the one main.cpp gets.
    step(${CXX} -std=c++17 ${cxx_flags} ${cflags} -I${consumer}/own -c ${consumer}/main.cpp
         -o ${WORK_DIR}/consumer-pkg-config-main.o)
    step(${CXX} -std=c++17 ${cxx_flags} ${compat_cflags} -c ${consumer}/legacy.cpp
         -o ${WORK_DIR}/consumer-pkg-config-legacy.o)
    set(program ${WORK_DIR}/consumer-pkg-config)
    step(${CXX} ${cxx_flags} ${objects} ${libs} ${linker_flags} -o ${program})
    step(${program})
endif()
