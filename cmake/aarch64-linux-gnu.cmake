# Cross build for Linux on 64-bit ARM (arm64) with Debian's cross compiler; the
# results run here under qemu user-mode emulation, with the target's libraries
# from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BOXWALK_CROSS_PREFIX aarch64-linux-gnu)
set(BOXWALK_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
