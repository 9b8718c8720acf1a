# libdeflate, which the Deflate decoder uses to decode a chunk whole: the
# target vt_libdeflate, a static archive of the filter's own.
#
# Natively it is Debian's libdeflate.a (libdeflate-dev) with every symbol
# renamed (vt_libdeflate_...): libdeflate keeps one memory allocator per
# copy, which the filter points at its own blocks, and a host, or libtiff in
# the tests, may use the system's libdeflate in the same process.
#
# Debian ships no libdeflate for mingw-w64: the Win32 build compiles the
# decompressor's sources from Debian's source package, which scripts/setup
# fetches into the dependency cache (.cache/deps, or VT_DEPS_CACHE), once at
# configure time into the build tree. Inside the DLL the copy is private.
set(VT_DEPS_CACHE "${PROJECT_SOURCE_DIR}/.cache/deps" CACHE PATH "Where scripts/setup keeps source packages")
set(VT_LIBDEFLATE_SYMBOLS
  adler32 aligned_free aligned_malloc alloc_decompressor deflate_decompress deflate_decompress_ex free
  free_decompressor init_x86_cpu_features malloc set_memory_allocator x86_cpu_features zlib_decompress
  zlib_decompress_ex)
set(VT_LIBDEFLATE_DIR ${CMAKE_BINARY_DIR}/deps/libdeflate)
file(MAKE_DIRECTORY ${VT_LIBDEFLATE_DIR})

if(NOT WIN32)
  find_path(VT_LIBDEFLATE_INCLUDE libdeflate.h)
  find_library(VT_LIBDEFLATE_ARCHIVE NAMES libdeflate.a)
  if(NOT VT_LIBDEFLATE_INCLUDE OR NOT VT_LIBDEFLATE_ARCHIVE)
    message(FATAL_ERROR "libdeflate-dev is missing: run scripts/setup")
  endif()
  set(renames "")
  foreach(symbol ${VT_LIBDEFLATE_SYMBOLS})
    string(APPEND renames "libdeflate_${symbol} vt_libdeflate_${symbol}\n")
  endforeach()
  file(WRITE ${VT_LIBDEFLATE_DIR}/renames.txt "${renames}")
  set(archive ${VT_LIBDEFLATE_DIR}/libvt_deflate.a)
  execute_process(COMMAND ${CMAKE_OBJCOPY} --redefine-syms=${VT_LIBDEFLATE_DIR}/renames.txt
                          ${VT_LIBDEFLATE_ARCHIVE} ${archive}
                  RESULT_VARIABLE renamed)
  if(NOT renamed EQUAL 0)
    message(FATAL_ERROR "could not rename the symbols of ${VT_LIBDEFLATE_ARCHIVE}")
  endif()
  add_library(vt_libdeflate STATIC IMPORTED)
  set_target_properties(vt_libdeflate PROPERTIES
    IMPORTED_LOCATION ${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${VT_LIBDEFLATE_INCLUDE}
    INTERFACE_COMPILE_DEFINITIONS VT_LIBDEFLATE_RENAMED)
  return()
endif()

file(GLOB source LIST_DIRECTORIES true "${VT_DEPS_CACHE}/src/libdeflate-*/lib")
list(LENGTH source found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "the source package libdeflate is missing from ${VT_DEPS_CACHE}/src: run scripts/setup")
endif()
get_filename_component(source ${source} DIRECTORY)
set(archive ${VT_LIBDEFLATE_DIR}/libdeflate.a)
set(files lib/deflate_decompress.c lib/zlib_decompress.c lib/adler32.c lib/utils.c lib/x86/cpu_features.c)
set(flags -O2 -DNDEBUG)
# Built again only when the source package, the compiler or the flags change.
set(stamp "${source} ${CMAKE_C_COMPILER} ${flags}")
if(EXISTS ${archive} AND EXISTS ${VT_LIBDEFLATE_DIR}/stamp)
  file(READ ${VT_LIBDEFLATE_DIR}/stamp built)
else()
  set(built "")
endif()
if(NOT built STREQUAL stamp)
  set(objects "")
  foreach(file ${files})
    get_filename_component(name ${file} NAME_WE)
    execute_process(COMMAND ${CMAKE_C_COMPILER} ${flags} -I${source} -c ${source}/${file}
                            -o ${VT_LIBDEFLATE_DIR}/${name}.o
                    RESULT_VARIABLE compiled)
    if(NOT compiled EQUAL 0)
      message(FATAL_ERROR "could not compile ${source}/${file}")
    endif()
    list(APPEND objects ${VT_LIBDEFLATE_DIR}/${name}.o)
  endforeach()
  file(REMOVE ${archive})
  execute_process(COMMAND ${CMAKE_AR} rcs ${archive} ${objects} RESULT_VARIABLE archived)
  if(NOT archived EQUAL 0)
    message(FATAL_ERROR "could not archive libdeflate")
  endif()
  file(WRITE ${VT_LIBDEFLATE_DIR}/stamp "${stamp}")
endif()
add_library(vt_libdeflate STATIC IMPORTED)
set_target_properties(vt_libdeflate PROPERTIES
  IMPORTED_LOCATION ${archive}
  INTERFACE_INCLUDE_DIRECTORIES ${source})
