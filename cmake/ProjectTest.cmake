# project_add_test(NAME SOURCES files... [LIBS targets...] [ARGS args...])
# One GoogleTest executable, run by ctest (through Wine for Windows builds).
function(project_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock gtest_main project_warnings)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no ${T_ARGS})
endfunction()

# Script tests (end-to-end runs, PE checks) use the build machine's Python.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# project_add_dll_test(NAME SOURCES files... DLLS targets...)
# A test program that loads the DLLs by name, as the host does: it sits beside
# them in bin/ and sees the public headers, probe's Library loader and the
# guard that turns memprobe's MSVC-ABI exceptions back into ours.
function(project_add_dll_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DLLS" ${ARGN})
  project_add_test(${name} SOURCES ${T_SOURCES} LIBS host_guard)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  add_dependencies(${name} ${T_DLLS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# project_check_pe(TARGET [EXPORTS file]): only system DLLs imported, and the
# export table exactly the names in the file.
function(project_check_pe target)
  cmake_parse_arguments(P "" "EXPORTS" "" ${ARGN})
  set(args --objdump ${CMAKE_OBJDUMP} --binary $<TARGET_FILE:${target}>)
  if(P_EXPORTS)
    list(APPEND args --exports ${P_EXPORTS})
  endif()
  add_test(NAME ${target}_pe_tables COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/check_pe.py ${args})
endfunction()

# project_check_dll_runtime(TARGET EXPORTS file): the DLL's own code (namespace
# TARGET::, the exports in the file) never calls the threads runtime, and its
# emulated-TLS routine is common/dll_runtime.cpp's (read from objdump -d).
function(project_check_dll_runtime target)
  cmake_parse_arguments(P "" "EXPORTS" "" ${ARGN})
  add_test(NAME ${target}_dll_runtime
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/check_dll_runtime.py --objdump ${CMAKE_OBJDUMP}
                   --binary $<TARGET_FILE:${target}> --namespace ${target} --exports ${P_EXPORTS})
endfunction()
