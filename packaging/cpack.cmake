# Packages made by `cpack` in a release build folder: on Linux
# boxwalk-VERSION-Linux.deb and boxwalk-VERSION-Linux.tar.gz, on Windows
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
if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(BOXWALK_MAINTAINER)
  set(CPACK_GENERATOR DEB TGZ)
else()
  message(STATUS "No package maintainer known (set BOXWALK_MAINTAINER): cpack makes no .deb")
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_CONTACT "${BOXWALK_MAINTAINER}")

# One component per kind of package; packaging/cpack_generator.cmake picks it
# for the generator cpack runs.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/cpack_generator.cmake")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BOXWALK_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux.deb")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description under the summary line; CPack indents each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "boxwalk prints an exact, indented listing of where and how an MP4 file
(.mp4, .m4a, .m4v, .mov) stores its metadata: the children of moov,
everything inside udta, item-list entries including free-form items, and
Windows Xtra tags, with sizes, offsets, type numbers and value previews.")
# The C and C++ runtime versions the binary was linked against, found by
# dpkg-shlibdeps; without it (no dpkg-dev) a plain dependency on them.
find_program(BOXWALK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BOXWALK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
