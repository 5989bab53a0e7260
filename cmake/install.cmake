# Installs hello and targyak, the record library and its header, and a CMake package so
# that another project can use find_package(hello) and link hello::records.

include(CMakePackageConfigHelpers)

install(TARGETS hello hello_records
    EXPORT helloTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hello)

# targyak, the tool that checks and converts data files.
install(TARGETS targyak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(HELLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hello)
install(EXPORT helloTargets NAMESPACE hello:: DESTINATION ${HELLO_CMAKE_DIR})

configure_package_config_file(cmake/helloConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/helloConfig.cmake
    INSTALL_DESTINATION ${HELLO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/helloConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/helloConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/helloConfigVersion.cmake
    DESTINATION ${HELLO_CMAKE_DIR})
