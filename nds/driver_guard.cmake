# kyo_nds_check_shipped_backend(<library name> <back end's source folder>)
# Stops the configuration when a shipped driver name (kyoc1103 to
# kyoc1603) would carry the scripted back end of nds/testing.
function(kyo_nds_check_shipped_backend name backend_dir)
  if(name MATCHES "^kyoc1[1-6]03$" AND backend_dir MATCHES "/nds/testing/?$")
    message(FATAL_ERROR "shipped driver ${name} must not carry the scripted back end")
  endif()
endfunction()

# As a script (cmake -DNAME=... -DBACKEND_DIR=... -P driver_guard.cmake),
# for the test that holds the configuration to it.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED NAME)
  kyo_nds_check_shipped_backend(${NAME} ${BACKEND_DIR})
endif()
