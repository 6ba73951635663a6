// layering_check.cpp: includes one header, BOXWALK_HEADER. Compiled with the
// include roots of one layer (tests/CMakeLists.txt), it shows whether that
// layer reaches the header: those below it, never those above.
#include BOXWALK_HEADER
