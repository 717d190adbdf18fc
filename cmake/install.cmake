# cmake --install: the headers, the static library and its package config
# (find_package(vesk CONFIG REQUIRED), then vesk::vesk) with a pkg-config
# file beside it (pkg-config --cflags --libs vesk), the table program
# with its message file beside it, the demonstration coefficients and the
# man pages; the vesk tool and its man page.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vesk EXPORT veskTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/vesk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${VESK_GENERATED}/vesk/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vesk)
install(EXPORT veskTargets NAMESPACE vesk:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vesk)

configure_package_config_file(cmake/veskConfig.cmake.in ${PROJECT_BINARY_DIR}/veskConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vesk)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veskConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veskConfig.cmake ${PROJECT_BINARY_DIR}/veskConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vesk)
if(VESK_WITH_GEOMETRY)
  install(FILES cmake/modules/FindGeographicLib.cmake DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vesk)
endif()

# The pkg-config file finds the prefix from its own place (${pcfiledir}), so
# that an install under any prefix, or a copy of one, still holds.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VESK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VESK_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(VESK_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH VESK_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" VESK_PC_UP "${VESK_PC_UP}")
  set(VESK_PC_PREFIX "\${pcfiledir}/${VESK_PC_UP}")
  set(VESK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(VESK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The library is installed static only, so a program that calls its
# geometry links GeographicLib itself: Requires, not Requires.private,
# which pkg-config --libs leaves out unless --static is given.
if(VESK_WITH_GEOMETRY)
  set(VESK_PC_REQUIRES "Requires: geographiclib")
endif()
configure_file(cmake/vesk.pc.in ${PROJECT_BINARY_DIR}/vesk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vesk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES data/VESK_COEFS.TXT DESTINATION ${CMAKE_INSTALL_DATADIR}/vesk)
if(TARGET vesk_tables)
  install(TARGETS vesk_tables RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/VESK_TABLES.MSG DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/vesk_tables.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET vesk_tool)
  install(TARGETS vesk_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/vesk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
