# cmake -DLIST=exports.list -DDLL=name.dll -DOUTPUT=name.def -P def_from_list.cmake
# The module-definition file of a DLL from its export list (one name a line,
# '#' comments): what MSVC's lib.exe and llvm-dlltool make import libraries of.
file(STRINGS ${LIST} lines)
set(text "LIBRARY ${DLL}\nEXPORTS\n")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(APPEND text "    ${line}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
