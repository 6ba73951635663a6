# What the Linux cross builds share: Debian's cross compiler for
# BOXWALK_CROSS_PREFIX, the target's libraries from /usr/BOXWALK_CROSS_PREFIX,
# and BOXWALK_QEMU_NAME, which runs the results here in user-mode emulation.
# Included by the toolchain file of each architecture, after it sets those.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${BOXWALK_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${BOXWALK_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${BOXWALK_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every test program through qemu; -L points its loader at the
# target's libraries.
find_program(BOXWALK_QEMU ${BOXWALK_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BOXWALK_QEMU} -L /usr/${BOXWALK_CROSS_PREFIX})
