# Cross build for Linux on 32-bit ARM (armhf) with Debian's cross compiler; the
# results run here under qemu user-mode emulation, with the target's libraries
# from /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(BOXWALK_CROSS_PREFIX arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${BOXWALK_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${BOXWALK_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${BOXWALK_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every test program through qemu; -L points its loader at the
# target's libraries.
find_program(BOXWALK_QEMU qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BOXWALK_QEMU} -L /usr/${BOXWALK_CROSS_PREFIX})
