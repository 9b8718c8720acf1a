# The Debian package of the native build (CPack): everything
# `cmake --install` puts into the prefix (libvantorel.so, the headers, the
# pkg-config and CMake files, the vantorel tool and whatever else the tool
# installs), under /usr, with the package's documentation: the copyright
# file (the licence), the changelog, README, the JSON formats and the host
# guide. A staging script compresses the manual pages and the changelog;
# the ldconfig trigger and the shlibs file serve the shared library.
# lintian passes it without errors (tests/host/packages_test.sh).
#   cpack --config build/native/CPackConfig.cmake -G DEB   (scripts/dist)
set(VT_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VT_LICENSE_LINES)
# The licence in the copyright file's form: each line indented, empty ones
# as " .".
set(VT_LICENSE_TEXT "")
foreach(line IN LISTS VT_LICENSE_LINES)
  if(line STREQUAL "")
    string(APPEND VT_LICENSE_TEXT " .\n")
  else()
    string(APPEND VT_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" VT_LICENSE_TEXT "${VT_LICENSE_TEXT}")
configure_file(${VT_DEBIAN_DIR}/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${VT_DEBIAN_DIR}/changelog ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/json.md ${PROJECT_SOURCE_DIR}/docs/host-guide.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantorel authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TIFF import filter: library, headers and command-line tool")
set(CPACK_PACKAGE_DESCRIPTION "Vantorel recognises TIFF files, describes their images, lists their tags
and delivers one image's rows band by band, with every message in English
and Russian. This package holds libvantorel.so, its headers, pkg-config and
CMake files, and the vantorel tool, which prints what a file holds and
converts its images to PNG.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vantorel authors <vantorel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The run-time dependencies (libc, libstdc++, libpng) from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file for packages that link libvantorel.so.0.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The library cache is refreshed by dpkg's ldconfig trigger; the scripts of
# our own stand in for the ones CPack would write, which call ldconfig.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VT_DEBIAN_DIR}/triggers ${VT_DEBIAN_DIR}/postinst ${VT_DEBIAN_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${VT_DEBIAN_DIR}/compress.cmake)
include(CPack)
