# Building with emscripten, for the web page (the wasm preset).
#
# Exceptions: fread throws std::out_of_range for a line too short for a
# record, and readRecord catches it; emscripten's exceptions are off unless
# asked for, and the first throw would end the page. Catching them costs a
# call through JavaScript for every call that could throw out of a function
# that catches or has something to destroy, which took the check of a
# million records from 1.7 to 3.6 times the native tool's time; so only
# readRecord may catch. Elsewhere an exception passes without running
# destructors, which is safe on fread's way up (it has nothing to destroy by
# then); no other exception is thrown while a file in memory is read, as a
# Source over memory has no read errors. The name is readRecord's mangled
# name, and readRecord is kept from being inlined: the web tests read short
# lines, and would fail if the catch were no longer there.
set(HELLO_WASM_CATCHING
    "-sEXCEPTION_CATCHING_ALLOWED=[_ZN7targyak10readRecordERNS_6SourceERNSt3__213basic_istreamIcNS2_11char_traitsIcEEEENS_6LayoutER4adat]")
add_compile_options(-fexceptions ${HELLO_WASM_CATCHING})
add_link_options(-fexceptions ${HELLO_WASM_CATCHING})
# The readers' and the line count's SSE2 code, compiled to wasm SIMD (every
# current browser has it).
add_compile_options(-msimd128 -msse2)
# Copies (a record's fields, the kinds) as WebAssembly's memory.copy, where
# emscripten's C library copies by words in a loop: the check of a million
# records took 0.93 of the time in node (every current browser has it).
add_compile_options(-mbulk-memory)
add_link_options(-mbulk-memory)
# Optimised across the record library and the core at the link: the check of
# a million fixed-column records took 0.65 of the time without.
add_compile_options(-flto)
add_link_options(-flto)
