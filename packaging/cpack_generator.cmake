# Read by cpack once per generator: the .deb takes the component laid out for
# Debian, the archives the portable one (packaging/install.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL deb)
else()
  set(CPACK_COMPONENTS_ALL portable)
  # Unpacks into one folder named after the package, as without components.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
