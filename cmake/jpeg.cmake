# libjpeg-turbo, the JPEG decoder behind Compression 7 and 6.
#   native: Debian's libjpeg62-turbo-dev, linked as the system library.
#   Win32:  Debian ships no mingw-w64 libjpeg, so scripts/build-deps builds
#           it from Debian's source package (which scripts/setup fetches)
#           into the dependency cache, static with its SIMD; it is run here
#           when the cache lacks the build, and returns at once otherwise.
# Defines the target vt_jpeg, which the core's targets link.
add_library(vt_jpeg INTERFACE)
if(WIN32)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-deps --print-prefix
    RESULT_VARIABLE vt_deps_result OUTPUT_VARIABLE VT_JPEG_PREFIX ERROR_VARIABLE vt_deps_log
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT vt_deps_result EQUAL 0)
    message(FATAL_ERROR "scripts/build-deps failed:\n${vt_deps_log}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-deps)
  message(STATUS "libjpeg-turbo for the DLL: ${VT_JPEG_PREFIX}")
  target_include_directories(vt_jpeg SYSTEM INTERFACE ${VT_JPEG_PREFIX}/include)
  target_link_libraries(vt_jpeg INTERFACE ${VT_JPEG_PREFIX}/lib/libjpeg.a)
else()
  find_package(JPEG REQUIRED)
  target_link_libraries(vt_jpeg INTERFACE JPEG::JPEG)
endif()

target_link_libraries(vantorel_objects PRIVATE vt_jpeg)
target_link_libraries(vantorel PRIVATE vt_jpeg)
target_link_libraries(vantorel_static PUBLIC vt_jpeg)
