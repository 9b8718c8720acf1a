# What `cmake --install` puts into a prefix for other programs to build on:
# libvantorel.so, the public headers, a pkg-config file and a CMake package
# (find_package(vantorel) gives the target vantorel::vantorel). The
# command-line tool installs itself from apps/cli.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantorel)

install(TARGETS vantorel EXPORT vantorelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT vantorelTargets NAMESPACE vantorel:: DESTINATION ${VT_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vantorelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vantorelConfig.cmake INSTALL_DESTINATION ${VT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantorelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantorelConfig.cmake ${PROJECT_BINARY_DIR}/vantorelConfigVersion.cmake
  DESTINATION ${VT_CMAKE_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so that the paths
# stay right under `cmake --install --prefix` and when the tree moves.
file(RELATIVE_PATH VT_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" VT_PC_TO_PREFIX "${VT_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vantorel.pc.in ${PROJECT_BINARY_DIR}/vantorel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantorel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
