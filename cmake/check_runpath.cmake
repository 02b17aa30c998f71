# ctest script: fails unless the shared library LIB carries "$ORIGIN" in its
# run path (RUNPATH or RPATH), so that it finds the libraries beside it
# wherever it is installed.
#   cmake -DLIB=<file> -DREADELF=<readelf> -P check_runpath.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} -d ${LIB}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE readelf_rc)
if(NOT readelf_rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIB}")
endif()
# " 0x... (RUNPATH)  Library runpath: [dir:dir]"
if(NOT dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^[]*\\[([^]]*)\\]")
  message(FATAL_ERROR "${LIB} has no run path")
endif()
set(path "${CMAKE_MATCH_2}")
string(REPLACE ":" ";" entries "${path}")
if(NOT "$ORIGIN" IN_LIST entries)
  message(FATAL_ERROR "${LIB} run path [${path}] lacks $ORIGIN")
endif()
message(STATUS "${LIB} run path [${path}]")
