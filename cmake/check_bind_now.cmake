# ctest script: fails unless the binary FILE binds all its functions when it
# is loaded (BIND_NOW), so the loader's lazy binding stub, which saves every
# vector register on the stack, never runs in it.
#   cmake -DFILE=<file> -DREADELF=<readelf> -P check_bind_now.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} -d ${FILE}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE readelf_rc)
if(NOT readelf_rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${FILE}")
endif()
# " 0x... (FLAGS)  BIND_NOW" or " 0x... (FLAGS_1)  Flags: NOW PIE"
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND
   NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*[ :]NOW")
  message(FATAL_ERROR "${FILE} binds its functions lazily")
endif()
message(STATUS "${FILE} binds now")
