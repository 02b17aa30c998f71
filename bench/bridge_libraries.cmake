# The SQL Server driver bridge's builds for the bridge's cost scripts
# (bench/CMakeLists.txt). A ctest case checks each one's run path, so
# test.sh's build (KYO_TESTED_ONLY) makes them too.

# The driver bridge's query, statement and commit natives against the same
# driver calls from C++: jnr_data_cost.sh. The C++ side lives in builds of
# the SQL Server bridge of their own, each in a folder of its own under the
# shipped name, exporting the C++ side's natives besides the JNI entries:
# one over the shipped driver and store, one over the scripted test driver
# and the test store.
if(TARGET kyor1503 AND TARGET kyoref_jmr_tests)
  kyo_driver_bridge_row(kyo_bench_jnr_row kyor1503 KIND 5 CODE RELMSS LIMITS 32 30 30
                        IDWORD 0x10020264)
  foreach(variant IN ITEMS "kyor1503_bench kyoc1503 kyoc0103 jnrlib"
                           "kyor1503_bench_scripted kyot1503_jvm kyoc0103_test jnrlib_scripted")
    separate_arguments(v UNIX_COMMAND "${variant}")
    list(GET v 0 bridge)
    list(GET v 1 driver)
    list(GET v 2 store)
    list(GET v 3 folder)
    kyo_shared_library(${bridge}
      SOURCES ${kyo_bench_jnr_row} $<TARGET_OBJECTS:kyo_jnr_entry>
              ${PROJECT_SOURCE_DIR}/jnr/testing/driver_bench_natives.cpp
      LIBS kyo_jnr kyo_jmr_shared ${driver} ${store}
      EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/jnr/kyor_bench.map)
    target_include_directories(${bridge} PRIVATE ${PROJECT_SOURCE_DIR} ${JNI_INCLUDE_DIRS})
    target_link_options(${bridge} PRIVATE -Wl,--exclude-libs,ALL)
    set_target_properties(${bridge} PROPERTIES CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON OUTPUT_NAME kyor1503
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${folder})
  endforeach()
  add_jar(kyo_bench_jnr_data SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jnr/DriverDataCost.java
          INCLUDE_JARS kyoref_jmr kyoref_jnr kyoref_jmr_tests)
endif()

# The driver bridge's ancopy, anreturn and antransfer against NDS_COPY,
# NDS_RETURN and NDS_TRANSFER from C++ on the same tokens: jnr_move_cost.sh.
# A build of the SQL Server driver of its own (the shipped name, version and
# back end, plus the framework's allocation count) and a build of the
# bridge over it exporting the C++ side's natives, both in bench/jnrlib_moves.
if(TARGET kyor1503 AND TARGET kyoref_jmr_tests)
  kyo_nds_kind_source(kyo_bench_move_kind 5)
  kyo_shared_library(kyoc1503_move_bench
    SOURCES ${kyo_bench_move_kind} ${CMAKE_CURRENT_SOURCE_DIR}/jnr/framework_alloc_count.cpp
    LIBS "$<LINK_LIBRARY:WHOLE_ARCHIVE,kyo_nds_framework,kyo_nds_sqlserver>" kyoc0103
    EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/jnr/kyoc_move_bench.map)
  target_include_directories(kyoc1503_move_bench PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(kyoc1503_move_bench PROPERTIES OUTPUT_NAME kyoc1503
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/jnrlib_moves)
  kyo_shared_library(kyor1503_move_bench
    SOURCES ${kyo_bench_jnr_row} $<TARGET_OBJECTS:kyo_jnr_entry>
            ${PROJECT_SOURCE_DIR}/jnr/testing/driver_move_bench_natives.cpp
    LIBS kyo_jnr kyo_jmr_shared kyoc1503_move_bench kyoc0103
    EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/jnr/kyor_move_bench.map)
  target_include_directories(kyor1503_move_bench PRIVATE ${PROJECT_SOURCE_DIR} ${JNI_INCLUDE_DIRS})
  target_link_options(kyor1503_move_bench PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(kyor1503_move_bench PROPERTIES CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON OUTPUT_NAME kyor1503
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/jnrlib_moves)
  add_jar(kyo_bench_jnr_move SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jnr/DriverMoveCost.java
          INCLUDE_JARS kyoref_jmr kyoref_jnr kyoref_jmr_tests)
endif()
