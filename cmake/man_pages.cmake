# The manual pages hello(1) and targyak(1). Their source is Markdown in
# docs/, which reads as each program's manual by itself; the build turns it
# into roff with Debian's go-md2man (cmake/man_page.cmake), so that editing
# the Markdown is all a change of the text takes. Installed with each
# program's component.
find_program(HELLO_GO_MD2MAN go-md2man)
if(NOT HELLO_GO_MD2MAN)
    message(STATUS "go-md2man not found: no manual pages (install go-md2man)")
    return()
endif()

set(HELLO_MAN_PAGES "")
macro(hello_man_page page component)
    set(source ${PROJECT_SOURCE_DIR}/docs/${page}.md)
    set(roff ${PROJECT_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${roff}
        COMMAND ${CMAKE_COMMAND} -DGO_MD2MAN=${HELLO_GO_MD2MAN} -DINPUT=${source} -DOUTPUT=${roff}
                -DNAME=${page} -DSECTION=1 -DVERSION=${PROJECT_VERSION}
                -DEPOCH=${HELLO_SOURCE_DATE_EPOCH} -P ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
        DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
        COMMENT "Manual page ${page}(1) from docs/${page}.md"
        VERBATIM)
    list(APPEND HELLO_MAN_PAGES ${roff})
    install(FILES ${roff} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endmacro()
if(TARGET hello_program)
    hello_man_page(hello bin)
endif()
if(TARGET hello_targyak)
    hello_man_page(targyak targyak)
endif()
add_custom_target(hello_man_pages ALL DEPENDS ${HELLO_MAN_PAGES})
