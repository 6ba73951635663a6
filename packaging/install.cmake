# What `cmake --install` puts where, and what each package takes: the component
# `portable` (the default install, the .tar.gz and the Windows .zip) and the
# component `deb` (the Debian package, laid out as Debian policy asks).

# Who maintains the packages: a Debian package names a person or team with an
# address. Debian's own tools take it from DEBFULLNAME and DEBEMAIL; failing
# those, the git identity of whoever configures the build.
if(NOT DEFINED CACHE{BOXWALK_MAINTAINER})
  set(maintainer "")
  if(DEFINED ENV{DEBEMAIL} AND "$ENV{DEBEMAIL}" MATCHES "<.+@.+>")
    set(maintainer "$ENV{DEBEMAIL}")
  elseif(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND "${GIT_EXECUTABLE}" config user.name
                      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE name
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND "${GIT_EXECUTABLE}" config user.email
                      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE email
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(name AND email)
        set(maintainer "${name} <${email}>")
      endif()
    endif()
  endif()
  set(BOXWALK_MAINTAINER "${maintainer}" CACHE STRING
      "Maintainer of the packages, as \"Name <address>\" (default: DEBFULLNAME and DEBEMAIL, else git's user.name and user.email)")
endif()

set(BOXWALK_PACKAGING_DIR "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${BOXWALK_PACKAGING_DIR}")

if(WIN32)
  # Side by side at the top of the .zip, the texts with CRLF line ends so that
  # any Windows editor shows them: README.txt, LICENSE.txt and the manual page
  # rendered as text, boxwalk.txt.
  find_program(BOXWALK_GROFF groff REQUIRED)
  set(texts "${BOXWALK_PACKAGING_DIR}/README.txt" "${BOXWALK_PACKAGING_DIR}/LICENSE.txt"
            "${BOXWALK_PACKAGING_DIR}/boxwalk.txt")
  add_custom_command(
    OUTPUT ${texts}
    # No hyphenation, no bold or underline: plain UTF-8 text.
    COMMAND "${BOXWALK_GROFF}" -Tutf8 -mandoc -rHY=0 -P-cbou "${PROJECT_SOURCE_DIR}/docs/boxwalk.1"
            > "${BOXWALK_PACKAGING_DIR}/boxwalk.lf.txt"
    COMMAND "${CMAKE_COMMAND}" -DIN=${PROJECT_SOURCE_DIR}/README.md
            -DOUT=${BOXWALK_PACKAGING_DIR}/README.txt -P "${PROJECT_SOURCE_DIR}/packaging/crlf.cmake"
    COMMAND "${CMAKE_COMMAND}" -DIN=${PROJECT_SOURCE_DIR}/LICENSE
            -DOUT=${BOXWALK_PACKAGING_DIR}/LICENSE.txt -P "${PROJECT_SOURCE_DIR}/packaging/crlf.cmake"
    COMMAND "${CMAKE_COMMAND}" -DIN=${BOXWALK_PACKAGING_DIR}/boxwalk.lf.txt
            -DOUT=${BOXWALK_PACKAGING_DIR}/boxwalk.txt -P "${PROJECT_SOURCE_DIR}/packaging/crlf.cmake"
    DEPENDS docs/boxwalk.1 README.md LICENSE packaging/crlf.cmake
    VERBATIM)
  add_custom_target(boxwalk_texts ALL DEPENDS ${texts})
  install(TARGETS boxwalk RUNTIME DESTINATION . COMPONENT portable)
  install(FILES ${texts} DESTINATION . COMPONENT portable)
  return()
endif()

# The manual page compressed (-n: no name or time stamp, so the bytes repeat).
find_program(BOXWALK_GZIP gzip REQUIRED)
set(man_gz "${BOXWALK_PACKAGING_DIR}/boxwalk.1.gz")
# The Debian changelog, signed by the maintainer, also compressed. Its latest
# entry must be this version's.
file(STRINGS packaging/debian/changelog.in latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^boxwalk \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog.in: the latest entry is not for "
                      "${PROJECT_VERSION}: ${latest}")
endif()
configure_file(packaging/debian/changelog.in "${BOXWALK_PACKAGING_DIR}/changelog" @ONLY)
set(changelog_gz "${BOXWALK_PACKAGING_DIR}/changelog.gz")
add_custom_command(
  OUTPUT "${man_gz}" "${changelog_gz}"
  COMMAND "${BOXWALK_GZIP}" -9n -c "${PROJECT_SOURCE_DIR}/docs/boxwalk.1" > "${man_gz}"
  COMMAND "${BOXWALK_GZIP}" -9n -c "${BOXWALK_PACKAGING_DIR}/changelog" > "${changelog_gz}"
  DEPENDS docs/boxwalk.1 "${BOXWALK_PACKAGING_DIR}/changelog"
  VERBATIM)
add_custom_target(boxwalk_docs ALL DEPENDS "${man_gz}" "${changelog_gz}")

install(TARGETS boxwalk RUNTIME DESTINATION bin COMPONENT portable)
install(FILES "${man_gz}" DESTINATION share/man/man1 COMPONENT portable)
install(FILES LICENSE README.md DESTINATION share/doc/boxwalk COMPONENT portable)

# Debian keeps the licence in copyright (machine-readable, with the full text)
# and wants no second copy of it.
install(TARGETS ${BOXWALK_DEB_PROGRAM} RUNTIME DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${man_gz}" DESTINATION share/man/man1 COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/debian/copyright README.md "${changelog_gz}"
        DESTINATION share/doc/boxwalk COMPONENT deb EXCLUDE_FROM_ALL)
