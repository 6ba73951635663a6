# Cross build for Linux on 32-bit ARM (armhf) with Debian's cross compiler; the
# results run here under qemu user-mode emulation, with the target's libraries
# from /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BOXWALK_CROSS_PREFIX arm-linux-gnueabihf)
set(BOXWALK_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
