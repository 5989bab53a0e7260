# Run by cpack before it packs the ZIP or the source archive, after the
# other scripts of CPACK_PRE_BUILD_SCRIPTS (cmake/packaging.cmake): the
# modes Debian's tools give, 0755 for folders and for files that someone may
# run, 0644 for the rest, whatever the umask of the build or of the clone's
# checkout was, so that both are the same bytes from any build
# (tests/reproducible_test.sh). The Debian packages get theirs from
# cmake/debian_files.cmake. A Windows host's archives carry no such modes.
#
# It reads what cpack sets.
if(NOT CPACK_GENERATOR MATCHES "^(ZIP|TGZ)$" OR NOT CMAKE_HOST_UNIX)
    return()
endif()
execute_process(COMMAND chmod -R u+rwX,go=rX ${CPACK_TEMPORARY_DIRECTORY} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "chmod of ${CPACK_TEMPORARY_DIRECTORY} failed (${status})")
endif()
