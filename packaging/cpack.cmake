# Packages made by `cpack` in a release build folder: a .deb and a .tar.gz
# (named boxwalk-VERSION-Linux.*) holding bin/boxwalk and its man page.
set(CPACK_PACKAGE_NAME boxwalk)
set(CPACK_PACKAGE_VENDOR "boxwalk project")
set(CPACK_PACKAGE_CONTACT "boxwalk maintainers <boxwalk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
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
