# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The posix
# thread model compilers, because the win32 ones have no std::thread or
# std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KRV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KRV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KRV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KRV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLL beside it: the compiler's runtime and
# winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

