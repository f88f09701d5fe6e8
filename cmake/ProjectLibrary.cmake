# project_add_dll(NAME
#   PORTABLE sources...     portable logic, built for win64 and native: NAME_portable
#   CORE sources...         the Windows core, everything but the C entry points: NAME_core
#   EXPORTS file.cpp        the one file of C entry points: the DLL NAME.dll in bin/
#   EXPORT_LIST file        the export names, one a line; a test checks the DLL against it
#   [TESTS folder])         the folder's test CMakeLists (default tests), added last
# One 64-bit DLL in one call. The folder is the include root of all three
# targets, beside include/; NAME_BUILDING is defined while the DLL is built.
# The win32 preset builds none of it; native builds the portable part and the
# tests folder (which picks its suites by PROJECT_FLAVOR).
function(project_add_dll name)
  cmake_parse_arguments(D "" "EXPORTS;EXPORT_LIST;TESTS" "PORTABLE;CORE" ${ARGN})
  if(PROJECT_FLAVOR STREQUAL "win32")
    return()
  endif()
  if(NOT D_TESTS)
    set(D_TESTS tests)
  endif()

  add_library(${name}_portable STATIC ${D_PORTABLE})
  target_include_directories(${name}_portable PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name}_portable PRIVATE project_warnings)

  if(PROJECT_FLAVOR STREQUAL "win64")
    add_library(${name}_core STATIC ${D_CORE})
    target_link_libraries(${name}_core PUBLIC ${name}_portable project_common PRIVATE project_warnings)

    # dll_runtime.cpp: what the C++ runtime would keep after FreeLibrary,
    # released at unload (its TLS routine replaces the toolchain's).
    add_library(${name} SHARED ${D_EXPORTS} ${PROJECT_SOURCE_DIR}/common/dll_runtime.cpp)
    string(TOUPPER ${name} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_BUILDING)
    target_link_libraries(${name} PRIVATE ${name}_core project_warnings)
    set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    project_check_pe(${name} EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/${D_EXPORT_LIST})
    project_check_dll_runtime(${name} EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/${D_EXPORT_LIST})
  endif()

  add_subdirectory(${D_TESTS})
endfunction()
