# HELLO_WARNINGS (the developer presets turn it on): each compiler's own set
# of warnings for this project's code. MSVC and clang-cl read /W4 (clang-cl
# would take -Wall for -Weverything); GCC and clang -Wall -Wextra -Wpedantic.
# A plain build adds no warning flags, so a newer compiler never breaks it.
option(HELLO_WARNINGS "Compile with the compiler's warning set" OFF)
if(HELLO_WARNINGS)
    # MSVC is set for cl and for compilers that take its options (clang-cl).
    if(MSVC OR CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
        add_compile_options(/W4 /permissive-)
    else()
        add_compile_options(-Wall -Wextra -Wpedantic)
    endif()
endif()
