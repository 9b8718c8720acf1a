# The import libraries of vantorel.dll, made from its .def: the exports are
# __stdcall, so a host's 32-bit compiler asks for decorated names
# (_RDReadBand@8), while the DLL exports them undecorated. Both libraries map
# the one to the other:
#   libvantorel.dll.a  for mingw-w64 (-lvantorel), by the toolchain's dlltool;
#   vantorel.lib       for Microsoft's linker and lld-link, by llvm-dlltool.
# The linker's own import library would name the undecorated symbols only,
# so ours replaces it after every link.
set(VT_DEF_FILE ${PROJECT_SOURCE_DIR}/src/frame/vantorel.def)
find_program(VT_DLLTOOL NAMES ${VT_MINGW_PREFIX}-dlltool REQUIRED)
find_program(VT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(VT_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/vantorel.lib)

add_custom_command(TARGET vantorel POST_BUILD
  COMMAND ${VT_DLLTOOL} --input-def ${VT_DEF_FILE} --dllname vantorel.dll --kill-at
    --output-lib $<TARGET_LINKER_FILE:vantorel>
  COMMAND ${VT_LLVM_DLLTOOL} -m i386 -d ${VT_DEF_FILE} -D vantorel.dll -k -l ${VT_MSVC_IMPORT_LIBRARY}
  BYPRODUCTS ${VT_MSVC_IMPORT_LIBRARY}
  COMMENT "Import libraries of vantorel.dll"
  VERBATIM)
set_property(TARGET vantorel APPEND PROPERTY LINK_DEPENDS ${VT_DEF_FILE})
