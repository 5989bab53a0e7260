# Fails unless PROGRAM defines fajlopen, fread(istream&, Statusz&, adat&) and
# xread, as listed by NM.
execute_process(COMMAND ${NM} -C --defined-only ${PROGRAM}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${PROGRAM}")
endif()
foreach(routine
        "fajlopen(std::__cxx11::basic_string"
        "fread(std::istream&, Statusz&, adat&)"
        "xread(std::istream&, Statusz&, adat&)")
    string(FIND "${symbols}" "${routine}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PROGRAM} lacks ${routine}")
    endif()
endforeach()
