# Run by cpack before it packs the source archive (CPACK_PRE_BUILD_SCRIPTS):
# the built web page, when the build has one (HELLO_WEB_PAGE), goes in at the
# top as targyak.html, so that the archive opens in a browser as it is and a
# build of it installs the page without emscripten (CMakeLists.txt takes it
# as HELLO_WEB_PAGE's default).
#
# It reads CPACK_HELLO_WEB_PAGE (cmake/packaging.cmake) and what cpack sets.
if(NOT CPACK_GENERATOR STREQUAL "TGZ" OR NOT CPACK_HELLO_WEB_PAGE)
    return()
endif()
if(NOT EXISTS ${CPACK_HELLO_WEB_PAGE})
    message(FATAL_ERROR "HELLO_WEB_PAGE names ${CPACK_HELLO_WEB_PAGE}, which is not there")
endif()
file(COPY_FILE ${CPACK_HELLO_WEB_PAGE} ${CPACK_TEMPORARY_DIRECTORY}/targyak.html)
