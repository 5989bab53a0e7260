# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686),
# the platform hello and its users' data files come from. Programs link
# statically, so they need no DLL beside them, and run under wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(toolchain_prefix i686-w64-mingw32)
# The POSIX thread model: the win32 one of GCC 12 lacks std::thread and
# std::mutex, which GoogleTest and future code may use.
set(CMAKE_C_COMPILER ${toolchain_prefix}-gcc-posix)  # GoogleTest's project enables C
set(CMAKE_CXX_COMPILER ${toolchain_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${toolchain_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
