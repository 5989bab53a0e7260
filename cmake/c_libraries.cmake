# zlib with its minizip, expat and libxlsxwriter, built at configure time
# for this build's toolchain (HELLO_C_LIBRARIES: the Windows and web page
# builds, where Debian has no such libraries) from the Debian sources that
# `scripts/install-deps --c-libraries` unpacked into HELLO_C_SOURCES. They
# go into the build tree's c-libraries/ as static archives with pkg-config
# files, where targyak's .xlsx feature then finds them. Built once: again
# only when the sources' versions or these scripts change.
set(HELLO_C_SOURCES "${PROJECT_SOURCE_DIR}/build/c-sources" CACHE PATH
    "The Debian sources of zlib, expat and libxlsxwriter (scripts/install-deps --c-libraries)")

set(c_prefix ${CMAKE_BINARY_DIR}/c-libraries)
set(c_build ${CMAKE_BINARY_DIR}/c-libraries-build)
set(c_stamp_text "")
foreach(name zlib expat libxlsxwriter)
    if(NOT EXISTS ${HELLO_C_SOURCES}/${name}.version)
        message(FATAL_ERROR "No sources of ${name} in ${HELLO_C_SOURCES}: run scripts/install-deps --c-libraries "
            "(or set HELLO_C_SOURCES, or HELLO_C_LIBRARIES=OFF for a build without .xlsx)")
    endif()
    file(READ ${HELLO_C_SOURCES}/${name}.version version)
    string(APPEND c_stamp_text "${name} ${version}")
endforeach()
# The sub-builds' toolchain: this build's, the libraries' prefix as a root
# to find in, and the folders of the sources, of the sub-builds and of the
# prefix mapped to neutral names wherever the compiler would write their
# paths (libxlsxwriter's messages name their source files with __FILE__):
# the same objects from any clone in any folder (cmake/path_maps.cmake).
# They are optimised and carry no debugging information, so every build
# maps them.
set(c_maps "")
foreach(map "${HELLO_C_SOURCES}=c-sources" "${c_prefix}=c-libraries" "${c_build}=c-libraries-build")
    string(APPEND c_maps " \\\"-ffile-prefix-map=${map}\\\"")
endforeach()
set(c_toolchain_text "")
if(CMAKE_TOOLCHAIN_FILE)
    string(APPEND c_toolchain_text "include(\"${CMAKE_TOOLCHAIN_FILE}\")\n")
endif()
string(APPEND c_toolchain_text "list(APPEND CMAKE_FIND_ROOT_PATH \"${c_prefix}\")\n"
    "string(APPEND CMAKE_C_FLAGS_INIT \"${c_maps}\")\n")
# Built again when the toolchain, the flags (this file) or the sub-builds change.
foreach(file ${CMAKE_CURRENT_LIST_FILE} ${CMAKE_CURRENT_LIST_DIR}/c-libraries/CMakeLists.txt
        ${CMAKE_CURRENT_LIST_DIR}/c-libraries/zlib/CMakeLists.txt
        ${CMAKE_CURRENT_LIST_DIR}/c-libraries/dtd_one.cmake)
    file(SHA256 ${file} hash)
    string(APPEND c_stamp_text "${hash}\n")
endforeach()
string(APPEND c_stamp_text "${c_toolchain_text}")

set(c_stamp_old "")
if(EXISTS ${c_prefix}/built.stamp)
    file(READ ${c_prefix}/built.stamp c_stamp_old)
endif()
if(NOT c_stamp_old STREQUAL c_stamp_text)
    message(STATUS "Building zlib, minizip, expat and libxlsxwriter into ${c_prefix}")
    file(REMOVE_RECURSE ${c_prefix} ${c_build})
    file(WRITE ${c_build}/toolchain.cmake "${c_toolchain_text}")
    # Quiet unless it fails; then its whole output.
    foreach(step configure build)
        if(step STREQUAL configure)
            set(command ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/c-libraries -B ${c_build} -G Ninja
                -DTOOLCHAIN=${c_build}/toolchain.cmake -DPREFIX=${c_prefix} -DSOURCES=${HELLO_C_SOURCES})
        else()
            set(command ${CMAKE_COMMAND} --build ${c_build})
        endif()
        execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${output}\nThe C libraries' ${step} failed (above)")
        endif()
    endforeach()
    file(WRITE ${c_prefix}/built.stamp "${c_stamp_text}")
endif()

# Found there, and only there: not the build machine's own libraries.
list(APPEND CMAKE_FIND_ROOT_PATH ${c_prefix})
list(APPEND CMAKE_PREFIX_PATH ${c_prefix})
set(ENV{PKG_CONFIG_LIBDIR} ${c_prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
