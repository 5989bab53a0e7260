# The manual as plain text for Windows, which has no man: the manual page
# (man_page.cmake's roff) set by groff as UTF-8 text, 78 columns, without
# hyphenation or the terminal's bold and underline, its lines ended with
# CR LF. Run at build time:
#
#     cmake -DGROFF=... -DINPUT=NAME.1 -DOUTPUT=NAME.txt -P manual_text.cmake
foreach(variable GROFF INPUT OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "manual_text.cmake needs -D${variable}=...")
    endif()
endforeach()
# -k: the page is UTF-8 (its Hungarian words), read through preconv.
execute_process(COMMAND ${GROFF} -k -man -Tutf8 -P-cbou -rLL=78n -rHY=0 ${INPUT}
    OUTPUT_VARIABLE text ERROR_VARIABLE problems RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT problems STREQUAL "")
    message(FATAL_ERROR "groff on ${INPUT}: ${problems}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
