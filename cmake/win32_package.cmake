# What `cmake --install build/win32 --prefix DIR` puts into DIR: the tree of
# the Windows release zip (scripts/dist packs it as it stands).
#   bin/      vantorel.dll, the sample viewer and its NORVALEX.INI
#             (extended decoding on, the language left to the system)
#   include/  vantorel.h
#   lib/      libvantorel.dll.a (mingw-w64), vantorel.lib (Microsoft's
#             linker), vantorel.def
#   docs/     the host guide
#   samples/  sample.tif and the sample hosts with their Makefile and
#             CMake project
#   README.md, CHANGELOG.md, LICENSE
install(TARGETS vantorel RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/apps/viewer/NORVALEX.INI DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/include/vantorel.h DESTINATION include)
install(FILES ${VT_MSVC_IMPORT_LIBRARY} ${VT_DEF_FILE} DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/samples/sample.tif DESTINATION samples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/host DESTINATION samples)
set(VT_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/docs/sdk/README.md ${PROJECT_BINARY_DIR}/sdk/README.md @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sdk/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION .)
