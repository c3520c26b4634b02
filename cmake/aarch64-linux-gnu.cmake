# Cross-compiling for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu;
# what it builds runs here under qemu-aarch64 (Debian's qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KRV_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KRV_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${KRV_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KRV_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program statically linked: it runs under qemu-aarch64 without the
# ARM libraries' folder, and on an ARM machine or in an empty container
# without any library at all.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
