# Fails unless the Windows program PROGRAM imports only DLLs that every
# Windows has, as listed by OBJDUMP: it runs with no DLL beside it.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32|ws2_32|shell32)\\.dll$")
        message(FATAL_ERROR "${PROGRAM} needs ${dll}")
    endif()
endforeach()
