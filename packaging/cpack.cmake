# Packages made by `cpack` in a release build folder: on Linux
# boxwalk_VERSION_ARCH.deb (Debian's own name for it, ARCH as dpkg names the
# architecture: amd64, arm64, ...) and boxwalk-VERSION-Linux.tar.gz, on Windows
# boxwalk-VERSION-win64.zip. packaging/install.cmake says what each one holds.
#
# Which program each package carries: the .tar.gz and the .zip take the static
# one (BOXWALK_STATIC; MinGW builds are always static), which starts in half the
# time and runs on any system of its architecture, whatever C++ runtime it has.
# The .deb takes the program linked against the distribution's libc6 and
# libstdc++6: Debian fixes a flaw in those once, for every program, and a static
# copy would keep the flaw (lintian rejects statically linked binaries for that
# reason). A static-pie binary would pass lintian's test, but only because that
# test looks for a dynamic section; it would keep the copy all the same.

set(CPACK_PACKAGE_NAME boxwalk)
set(CPACK_PACKAGE_VENDOR "the boxwalk authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
# The Debian architecture of the .deb. CPack asks dpkg for the one it runs on,
# which is right for a native build; a cross build's package is for its target,
# which dpkg-architecture names from the compiler's GNU triplet.
set(BOXWALK_DEB_ARCHITECTURE "")
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(BOXWALK_DPKG_ARCHITECTURE dpkg-architecture)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(BOXWALK_DPKG_ARCHITECTURE AND triplet)
    execute_process(COMMAND "${BOXWALK_DPKG_ARCHITECTURE}" -t "${triplet}" -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE BOXWALK_DEB_ARCHITECTURE RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(failed)
      set(BOXWALK_DEB_ARCHITECTURE "")
    endif()
  endif()
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(NOT BOXWALK_MAINTAINER)
  message(STATUS "No package maintainer known (set BOXWALK_MAINTAINER): cpack makes no .deb")
  set(CPACK_GENERATOR TGZ)
elseif(CMAKE_CROSSCOMPILING AND NOT BOXWALK_DEB_ARCHITECTURE)
  message(STATUS "No Debian architecture known for the target (dpkg-architecture): cpack makes no .deb")
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_PACKAGE_CONTACT "${BOXWALK_MAINTAINER}")

# One component per kind of package; packaging/cpack_generator.cmake picks it
# for the generator cpack runs.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/cpack_generator.cmake")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BOXWALK_MAINTAINER}")
# Debian's name for a package file: boxwalk_VERSION_ARCH.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(BOXWALK_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${BOXWALK_DEB_ARCHITECTURE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description under the summary line; CPack indents each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "boxwalk prints an exact, indented listing of where and how an MP4 file
(.mp4, .m4a, .m4v, .mov) stores its metadata: the children of moov,
everything inside udta, item-list entries including free-form items, and
Windows Xtra tags, with sizes, offsets, type numbers and value previews.")
# The C and C++ runtime versions the binary was linked against, found by
# dpkg-shlibdeps; without it (no dpkg-dev), or in a cross build (whose target
# libraries are not in this system's package database), a plain dependency on them.
find_program(BOXWALK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BOXWALK_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
