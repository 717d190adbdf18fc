# GeographicLib, for the library's rupture distances. Debian's
# libgeographiclib-dev installs no CMake package config, only a find module
# of its own that sets variables; this one makes the target
# GeographicLib::GeographicLib, for the build and, installed beside
# veskConfig.cmake, for the projects that link the installed library.
#
# The target names the library (-lGeographicLib) rather than its file, so
# that a program linked with -static (the release vesk_tables) takes
# libGeographicLib.a and every other program the shared library.
find_path(GeographicLib_INCLUDE_DIR GeographicLib/Geodesic.hpp)
find_library(GeographicLib_LIBRARY GeographicLib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(GeographicLib REQUIRED_VARS GeographicLib_LIBRARY GeographicLib_INCLUDE_DIR)
mark_as_advanced(GeographicLib_INCLUDE_DIR GeographicLib_LIBRARY)

if(GeographicLib_FOUND AND NOT TARGET GeographicLib::GeographicLib)
  get_filename_component(GeographicLib_LIBRARY_DIR "${GeographicLib_LIBRARY}" DIRECTORY)
  add_library(GeographicLib::GeographicLib INTERFACE IMPORTED)
  set_target_properties(GeographicLib::GeographicLib PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${GeographicLib_INCLUDE_DIR}"
    INTERFACE_LINK_DIRECTORIES "${GeographicLib_LIBRARY_DIR}"
    INTERFACE_LINK_LIBRARIES GeographicLib)
endif()
