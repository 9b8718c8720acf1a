# Run by CPack after it installs into its staging tree and before it packs
# (CPACK_PRE_BUILD_SCRIPTS): a Debian package carries its manual pages and
# its changelog compressed with gzip -9n (no name, no time stamp), so the
# same tree packs into the same bytes.
find_program(VT_GZIP gzip REQUIRED)
file(GLOB_RECURSE VT_STAGED_FILES LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*"
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog")
foreach(f IN LISTS VT_STAGED_FILES)
  if(NOT f MATCHES "\\.gz$" AND (f MATCHES "/man/man[1-9]/[^/]+\\.[1-9]$" OR f MATCHES "/changelog$"))
    execute_process(COMMAND ${VT_GZIP} -9nf ${f} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${f}: ${status}")
    endif()
  endif()
endforeach()
