# ctest script: fails unless the shared library LIB exports exactly the
# names in EXPECTED (a ;-list) as defined dynamic symbols.
#   cmake -DLIB=<file> -DEXPECTED=<names> -P check_exports.cmake
execute_process(COMMAND nm -D --defined-only ${LIB}
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${nm_out}")
set(exported "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; the linker's own version node is not an export.
  # A versioned library shows each export as name@@VERSION (or name@VERSION
  # for a hidden older one) and the version node itself as an absolute
  # symbol: the export is the name, the node is none.
  if(line MATCHES "^[0-9a-f]+ A ([^ @]+)$")
    continue()
  endif()
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ @]+)(@@?[^ ]+)?$")
    set(name ${CMAKE_MATCH_1})
    if(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
      list(APPEND exported ${name})
    endif()
  endif()
endforeach()
list(SORT exported)
set(want ${EXPECTED})
list(SORT want)
if(NOT exported STREQUAL want)
  message(FATAL_ERROR "${LIB} exports [${exported}], expected [${want}]")
endif()
message(STATUS "${LIB} exports exactly [${exported}]")
