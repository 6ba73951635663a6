# web/page.cmake: boxwalk.html, the listing compiled to WebAssembly and inlined,
# with the page's scripts and styles, into one file that works from disk.

add_executable(boxwalk_web src/web/boxwalk_web.cpp)
target_compile_definitions(boxwalk_web PRIVATE BOXWALK_VERSION="${PROJECT_VERSION}")
# The summary and the check too: the page opens on a file's summary and its findings.
target_link_libraries(boxwalk_web PRIVATE boxwalk_listing boxwalk_print boxwalk_check boxwalk_summary)
# A read the page cannot do ends the listing by an exception, as in the program
# (every layer compiles with it: CMakeLists.txt).
target_link_options(boxwalk_web PRIVATE -fwasm-exceptions)
set(boxwalk_web_exports _boxwalk_list _boxwalk_part _boxwalk_part_length _boxwalk_count _boxwalk_free _malloc _free)
list(JOIN boxwalk_web_exports "," boxwalk_web_exports)
target_link_options(boxwalk_web PRIVATE
  # A factory the worker calls, for a worker only, the module inlined as base64.
  -sMODULARIZE=1 -sEXPORT_NAME=createBoxwalk -sENVIRONMENT=worker -sSINGLE_FILE=1
  # No eval or new Function: the page's policy forbids them.
  -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=0
  -sALLOW_MEMORY_GROWTH=1 "-sEXPORTED_FUNCTIONS=${boxwalk_web_exports}")

# The page's script, a file a view, in the order they are joined: each after
# what it uses; files.js, last, starts the page.
set(page_scripts shared hex map values list summary findings files)
set(page_parts web/page.html web/page.css web/worker.js)
foreach(name IN LISTS page_scripts)
  list(APPEND page_parts "web/page/${name}.js")
endforeach()
list(TRANSFORM page_parts PREPEND "${PROJECT_SOURCE_DIR}/")
list(JOIN page_scripts "," page_scripts)
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/boxwalk.html"
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}/web" "-DSCRIPTS=${page_scripts}"
          "-DMODULE=$<TARGET_FILE:boxwalk_web>" "-DOUTPUT=${PROJECT_BINARY_DIR}/boxwalk.html"
          "-DVERSION=${PROJECT_VERSION}" -P "${PROJECT_SOURCE_DIR}/web/assemble.cmake"
  DEPENDS boxwalk_web ${page_parts} "${PROJECT_SOURCE_DIR}/web/assemble.cmake"
  COMMENT "Assembling boxwalk.html"
  VERBATIM)
add_custom_target(boxwalk_page ALL DEPENDS "${PROJECT_BINARY_DIR}/boxwalk.html")
