# cmake -DOBJCOPY=... -DBINARY=prefix/bin/name -DDEBUG_DIR=prefix/debug -P split_debug.cmake
# Run by the install step on an installed binary: its DWARF goes to
# DEBUG_DIR/name.debug, the binary is stripped of symbols and debug sections
# and carries a debug link (the file's name and CRC-32) to it.
# objcopy stamps the PE files it writes with the time unless SOURCE_DATE_EPOCH
# gives one: 0, as the links write.
get_filename_component(name ${BINARY} NAME)
set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${OBJCOPY})
file(MAKE_DIRECTORY ${DEBUG_DIR})
execute_process(COMMAND ${objcopy} --only-keep-debug ${BINARY} ${DEBUG_DIR}/${name}.debug COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${DEBUG_DIR}/${name}.debug ${BINARY}
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Split: ${DEBUG_DIR}/${name}.debug")
