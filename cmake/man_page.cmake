# Turns a manual page kept as Markdown (docs/NAME.md, which reads as the
# program's manual by itself) into roff with Debian's go-md2man. Run at build
# time:
#
#     cmake -DGO_MD2MAN=... -DINPUT=docs/NAME.md -DOUTPUT=NAME.SECTION -DNAME=NAME
#           -DSECTION=1 -DVERSION=1.1.0 -DEPOCH=SECONDS -P man_page.cmake
#
# The Markdown holds the page's sections (`# NAME`, `# SYNOPSIS`, ...); the
# title line go-md2man reads first is added here, with the version and the
# date of the source (EPOCH, the build's SOURCE_DATE_EPOCH), so that the page
# is the same from every build of the same source.
foreach(variable GO_MD2MAN INPUT OUTPUT NAME SECTION VERSION EPOCH)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "man_page.cmake needs -D${variable}=...")
    endif()
endforeach()

set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
string(TIMESTAMP date "%Y-%m-%d" UTC)
file(READ ${INPUT} text)
# The marks of the examples that the documentation test runs are for that
# test alone; go-md2man has no use for HTML comments and warns about them.
string(REPLACE "<!-- runs -->\n" "" text "${text}")
set(titled ${OUTPUT}.md)
file(WRITE ${titled} "% ${NAME} ${SECTION} \"${date}\" \"hello ${VERSION}\" \"User Commands\"\n\n${text}")
execute_process(COMMAND ${GO_MD2MAN} -in ${titled} -out ${OUTPUT} RESULT_VARIABLE status)
file(REMOVE ${titled})
if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "go-md2man failed on ${INPUT}")
endif()
