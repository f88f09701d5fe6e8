# find_package(processor_tuning_components) for a host's CMake: the imported
# targets processor_tuning::memprobe and processor_tuning::cpuplace (64-bit
# Windows DLLs), each with the public header's folder. A MinGW toolchain links
# the GNU import libraries (lib/libNAME.dll.a), any other (MSVC, clang-cl,
# clang for the MSVC target) the MSVC ones (lib/NAME.lib).
get_filename_component(_processor_tuning_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
foreach(_processor_tuning_name IN ITEMS memprobe cpuplace)
  if(TARGET processor_tuning::${_processor_tuning_name})
    continue()
  endif()
  if(MINGW)
    set(_processor_tuning_implib lib${_processor_tuning_name}.dll.a)
  else()
    set(_processor_tuning_implib ${_processor_tuning_name}.lib)
  endif()
  add_library(processor_tuning::${_processor_tuning_name} SHARED IMPORTED)
  set_target_properties(processor_tuning::${_processor_tuning_name} PROPERTIES
    IMPORTED_LOCATION "${_processor_tuning_prefix}/bin/${_processor_tuning_name}.dll"
    IMPORTED_IMPLIB "${_processor_tuning_prefix}/lib/${_processor_tuning_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_processor_tuning_prefix}/include")
endforeach()
unset(_processor_tuning_name)
unset(_processor_tuning_implib)
unset(_processor_tuning_prefix)
