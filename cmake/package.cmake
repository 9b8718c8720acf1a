# The Debian package of the native build (CPack): everything
# `cmake --install` puts into the prefix (libvantorel.so, the headers, the
# pkg-config and CMake files, the vantorel tool and whatever else the tool
# installs), under /usr, with the licence in the package's documentation.
#   cpack --config build/native/CPackConfig.cmake -G DEB   (scripts/dist)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantorel authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TIFF import filter: library, headers and command-line tool")
set(CPACK_PACKAGE_DESCRIPTION
  "Vantorel recognises TIFF files, describes their images, lists their tags and delivers one image's rows band by band, with every message in English and Russian. This package holds libvantorel.so, its headers, pkg-config and CMake files, and the vantorel tool, which prints what a file holds and converts its images to PNG.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vantorel authors")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The run-time dependencies (libc, libstdc++, libpng) from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
