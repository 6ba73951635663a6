# web/assemble.cmake: writes boxwalk.html from page.html, putting the styles,
# the page's script and the worker's script (worker.js after the module) inline.
# The page's script is its views' files (web/page/NAME.js, in the order SCRIPTS
# gives, comma-separated) joined in one closure: each file's functions are seen
# by the others, and none by the window.
#   cmake -DSOURCE_DIR=web -DSCRIPTS=shared,files -DMODULE=boxwalk_web.js -DOUTPUT=boxwalk.html
#         -DVERSION=x -P assemble.cmake
file(READ "${SOURCE_DIR}/page.html" page)
file(READ "${SOURCE_DIR}/page.css" css)
string(REPLACE "," ";" scripts "${SCRIPTS}")
if(NOT scripts)
  message(FATAL_ERROR "no page scripts named: -DSCRIPTS=shared,...")
endif()
set(script "// boxwalk.html's script: web/page/*.js joined in one closure.\n(() => {\n'use strict';\n")
foreach(name IN LISTS scripts)
  file(READ "${SOURCE_DIR}/page/${name}.js" view)
  string(APPEND script "\n// ---- web/page/${name}.js\n${view}")
endforeach()
string(APPEND script "})();")
file(READ "${MODULE}" module)
file(READ "${SOURCE_DIR}/worker.js" worker)
set(worker "${module}\n${worker}")
# An inline script ends at the first "</script"; none of them may hold one.
foreach(part script worker)
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the ${part} script holds </script and cannot be inlined")
  endif()
endforeach()
foreach(name css script worker VERSION)
  string(FIND "${page}" "@${name}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html has no @${name}@")
  endif()
  string(REPLACE "@${name}@" "${${name}}" page "${page}")
endforeach()
file(WRITE "${OUTPUT}" "${page}")
