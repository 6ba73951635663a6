# The browser build with Debian's emscripten package (apt-get install emscripten).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emcc's optimising link step runs JavaScript tools (acorn) under the system's
# Node.js, which finds Debian's modules only through NODE_PATH. Every compile and
# link is run with it, so a build started by hand works as the preset's does.
foreach(dir /usr/share/nodejs /usr/lib/nodejs)
  if(NOT BOXWALK_NODE_MODULES AND EXISTS "${dir}/acorn/package.json")
    set(BOXWALK_NODE_MODULES "${dir}")
  endif()
endforeach()
if(NOT BOXWALK_NODE_MODULES)
  message(FATAL_ERROR "Debian's acorn module is missing: apt-get install node-acorn")
endif()
set(CMAKE_CXX_COMPILER_LAUNCHER env "NODE_PATH=${BOXWALK_NODE_MODULES}")
set(CMAKE_CXX_LINKER_LAUNCHER env "NODE_PATH=${BOXWALK_NODE_MODULES}")
