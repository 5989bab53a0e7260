# Fails unless PROGRAM defines fajlopen(string, ifstream&), fread(istream&,
# Statusz&, adat&) and xread(istream&, Statusz&, adat&) as global functions,
# as NM lists them demangled. The standard library's names are matched
# loosely: libstdc++ spells them std::__cxx11::basic_string and std::istream, libc++
# std::__1::basic_string and std::__1::basic_istream<char, ...>.
execute_process(COMMAND ${NM} -C --defined-only ${PROGRAM}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${PROGRAM}")
endif()
set(std "std::([_a-z0-9]+::)?")
set(istream "${std}(istream|basic_istream<char[^&]*)&")
foreach(routine
        "fajlopen\\(${std}basic_string<char[^\n]*, ${std}(ifstream|basic_ifstream<char[^&]*)&\\)"
        "fread\\(${istream}, Statusz&, adat&\\)"
        "xread\\(${istream}, Statusz&, adat&\\)")
    if(NOT "\n${symbols}\n" MATCHES "\n[0-9a-fA-F]+ T ${routine}\n")
        string(REGEX MATCH "^[a-z]+" name "${routine}")
        message(FATAL_ERROR "${PROGRAM} defines no ${name} (pattern ${routine})")
    endif()
endforeach()
