# Cross build for Windows x86-64 with MinGW-w64; the results run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BOXWALK_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: its libstdc++ has std::mutex, which GoogleTest needs.
set(CMAKE_C_COMPILER ${BOXWALK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BOXWALK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BOXWALK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BOXWALK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every test program through Wine.
find_program(BOXWALK_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BOXWALK_WINE})
