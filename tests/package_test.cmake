# Makes the package of the build in BUILD_DIR with cpack (GENERATOR DEB or ZIP)
# in WORK_DIR and fails unless its listing holds every path in EXPECT (a
# ;-list, each matched as a path ending). For DEB, DEPENDS is a ;-list of
# package names that the Depends field must
# start an entry with ("" when it must have none: a
# statically linked build).
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(COMMAND ${CPACK} -G ${GENERATOR} --config ${BUILD_DIR}/CPackConfig.cmake
                        -B ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack -G ${GENERATOR} failed:\n${output}")
endif()

if(GENERATOR STREQUAL "DEB")
    file(GLOB package ${WORK_DIR}/*.deb)
    execute_process(COMMAND dpkg-deb --contents ${package} OUTPUT_VARIABLE listing
                    RESULT_VARIABLE status)
    execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends)
    string(STRIP "${depends}" depends)
    message(STATUS "Depends: ${depends}")
    if(DEPENDS STREQUAL "" AND NOT depends STREQUAL "")
        message(FATAL_ERROR "a static build depends on nothing, the package on: ${depends}")
    endif()
    foreach(dependency IN LISTS DEPENDS)
        string(REPLACE "+" "\\+" pattern "${dependency}")
        if(NOT depends MATCHES "(^|, )${pattern}")
            message(FATAL_ERROR "Depends (${depends}) lacks ${dependency}")
        endif()
    endforeach()
else()
    file(GLOB package ${WORK_DIR}/*.zip)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE listing
                    RESULT_VARIABLE status)
endif()
list(LENGTH package count)
if(NOT count EQUAL 1 OR NOT status EQUAL 0)
    message(FATAL_ERROR "no single ${GENERATOR} package in ${WORK_DIR}: ${package}")
endif()
message(STATUS "${package}:\n${listing}")

# One path a line, whatever the lister puts before it.
string(REGEX REPLACE "[^\n]* \\./" "" listing "${listing}")
string(REPLACE "\n" ";" paths "${listing}")
foreach(expected IN LISTS EXPECT)
    set(found FALSE)
    foreach(path IN LISTS paths)
        if(path MATCHES "(^|/)${expected}$")
            set(found TRUE)
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "${package} lacks ${expected}")
    endif()
endforeach()
