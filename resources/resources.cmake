# The resources: one source of texts and dialog templates for both builds.
# The Win32 build compiles resources/vantorel.rc into the DLL; the Linux
# build's platform layer includes the same tables.
target_include_directories(vantorel_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  enable_language(RC)
  set(VT_RESOURCE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/vantorel.rc)
  # The version resource takes the project version from a generated header.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vantorel_version.h.in
    ${PROJECT_BINARY_DIR}/resources/vantorel_version.h @ONLY)
  set_source_files_properties(${VT_RESOURCE_SOURCES} PROPERTIES
    INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/resources
    OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/strings.inc;${CMAKE_CURRENT_LIST_DIR}/dialogs.inc;${PROJECT_BINARY_DIR}/resources/vantorel_version.h")
else()
  set(VT_RESOURCE_SOURCES)
endif()
