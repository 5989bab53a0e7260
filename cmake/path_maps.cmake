# The folders a build happens to be in stay out of what it makes: in the
# optimised configurations (Release, MinSizeRel: the presets release,
# package, windows-i686, package-windows, wasm and bench) the compiler
# writes the source folder as "." and the build folder as "build" wherever
# it would write their paths (__FILE__, assertions' messages, debugging
# information), so that two clones of one commit in two folders make the
# same programs, page and packages (tests/reproducible_test.sh). "." is
# what Debian's own builds map their source folder to (dpkg-buildflags'
# fixfilepath), and leaves a path relative to the top of the tree; the
# build folder gets a name of its own so that its files are not taken for
# the source tree's.
#
# The other configurations keep the absolute paths: the developer presets'
# debugging information, GoogleTest's and the sanitizers' messages and the
# coverage data (GCC's -ffile-prefix-map maps the profile's paths too) name
# files that a debugger, an editor and gcovr find from any folder. The C
# libraries built from Debian's sources are mapped in every build
# (cmake/c_libraries.cmake).
#
# The build folder is mapped after the source folder: GCC takes the last map
# that matches, emscripten's clang 14 the longest, and a build folder inside
# the source tree (build/PRESET) is then "build" for both.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
    set(hello_optimised $<CONFIG:Release,MinSizeRel>)
    add_compile_options(
        $<${hello_optimised}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
        $<${hello_optimised}:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>)
endif()
