# project_add_test(NAME SOURCES files... [LIBS targets...] [ARGS args...])
# One GoogleTest executable, run by ctest (through Wine for Windows builds).
function(project_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock gtest_main project_warnings)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no ${T_ARGS})
endfunction()
