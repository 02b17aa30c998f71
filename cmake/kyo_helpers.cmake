# kyo_test_pch(<target>): with KYO_TEST_PCH, the test program's C++ sources
# include GoogleTest and GoogleMock precompiled once for all test programs
# (kyo_test_pch_host, a program itself so that it is compiled as they are);
# programs of one source gain nothing and are left as they are.
if(KYO_TEST_PCH AND KYO_TESTS)
  file(WRITE ${PROJECT_BINARY_DIR}/kyo_test_pch_host.cpp
       "// The host of the test programs' precompiled GoogleTest headers.\n")
  add_executable(kyo_test_pch_host ${PROJECT_BINARY_DIR}/kyo_test_pch_host.cpp)
  target_link_libraries(kyo_test_pch_host PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(kyo_test_pch_host PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()
function(kyo_test_pch target)
  if(NOT KYO_TEST_PCH)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  # The shared test-support sources it links (kyo_test_support) count as its own.
  get_target_property(support ${target} KYO_TEST_SUPPORT_SOURCES)
  if(support)
    list(APPEND sources ${support})
  endif()
  list(LENGTH sources count)
  if(count GREATER 1)
    target_precompile_headers(${target} REUSE_FROM kyo_test_pch_host)
  endif()
endfunction()

# kyo_test_support(<source> [LIBS <libs...>])
# A test-support source that several test programs list (a scratch store, a
# stand-in fixture, a table of a back end's tests): compiled once, into an
# object library of its own, instead of again for every program. Its object
# is linked straight into each program (no archive), so whatever it
# registers or hooks at load time stays in, as when the program compiled it.
# It is compiled as those programs compile their sources: as position
# independent code for an executable (-fPIE, not a shared library's -fPIC),
# with GoogleTest's definitions and, under KYO_TEST_PCH, their precompiled
# headers, with the source tree as include folder, and with the include
# folders, definitions and options of LIBS (not linked: the programs link
# what they name).
# kyo_add_tests links it in place of the source wherever a program lists
# the source; a program that needs the source with definitions of its own
# must keep its own copy instead (the source is not registered then).
function(kyo_test_support source)
  cmake_parse_arguments(S "" "" "LIBS" ${ARGN})
  if(NOT KYO_TESTS)
    return()
  endif()
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  kyo_test_support_target(${source} name)
  add_library(${name} OBJECT ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # What compiling against LIBS and GoogleTest takes, and nothing of their
  # linking: each program keeps the libraries, in the order, it names.
  foreach(lib IN LISTS S_LIBS ITEMS GTest::gtest GTest::gmock)
    get_target_property(imported ${lib} IMPORTED)
    if(imported)
      set(system SYSTEM)
    else()
      set(system "")
      add_dependencies(${name} ${lib})
    endif()
    target_include_directories(${name} ${system} PRIVATE
      $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE
      $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  if(KYO_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM kyo_test_pch_host)
  endif()
  set_property(GLOBAL PROPERTY "KYO_TEST_SUPPORT:${source}" ${name})
endfunction()

# kyo_test_support_target(<source> <variable>): the object library's name.
function(kyo_test_support_target source variable)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  # A source written at configure time (a driver's kind file) is named by
  # its place in the build tree, whatever that tree is called.
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${source} NORMALIZE generated)
  if(generated)
    file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${source})
    set(relative "generated/${relative}")
  else()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  endif()
  string(REGEX REPLACE "\\.cpp$" "" relative ${relative})
  string(MAKE_C_IDENTIFIER "kyo_support_${relative}" name)
  set(${variable} ${name} PARENT_SCOPE)
endfunction()

# kyo_take_test_support(<sources variable> <targets variable> <taken variable>)
# Takes the registered test-support sources out of a program's source list;
# gives their object libraries and the sources taken.
function(kyo_take_test_support sources_var targets_var taken_var)
  set(kept "")
  set(targets "")
  set(taken "")
  foreach(source IN LISTS ${sources_var})
    set(path ${source})
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    get_property(target GLOBAL PROPERTY "KYO_TEST_SUPPORT:${path}")
    if(target)
      list(APPEND targets ${target})
      list(APPEND taken ${path})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${sources_var} "${kept}" PARENT_SCOPE)
  set(${targets_var} "${targets}" PARENT_SCOPE)
  set(${taken_var} "${taken}" PARENT_SCOPE)
endfunction()

# kyo_link_test_support(<target>): a program or library that is no test
# program (a benchmark) links the registered test-support sources it lists
# as kyo_add_tests does, in place of compiling them again.
function(kyo_link_test_support target)
  get_target_property(sources ${target} SOURCES)
  kyo_take_test_support(sources support_targets support_sources)
  if(support_targets)
    set_property(TARGET ${target} PROPERTY SOURCES ${sources})
    target_link_libraries(${target} PRIVATE ${support_targets})
  endif()
endfunction()

# kyo_add_tests(NAME <target> SOURCES <files...> LIBS <libs...> [PROPERTIES <ctest properties...>])
# One GoogleTest executable per folder; every TEST becomes a ctest case,
# with the given properties (RUN_SERIAL, LABELS) besides its timeout.
function(kyo_add_tests)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT KYO_TESTS OR NOT T_SOURCES)
    return()
  endif()
  kyo_take_test_support(T_SOURCES support_targets support_sources)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${support_targets} ${T_LIBS}
                        GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES KYO_TEST_SUPPORT_SOURCES "${support_sources}")
  kyo_test_pch(${T_NAME})
  # A test that hangs (a lock wait that never ends) fails instead of
  # holding the run until CI gives up.
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  # The memory scans of the secret tests run in these programs: none may
  # bind lazily (check_bind_now.cmake).
  add_test(NAME ${T_NAME}_bind_now
           COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${T_NAME}> -DREADELF=${CMAKE_READELF}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_bind_now.cmake)
endfunction()

# kyo_shared_library(<target> SOURCES <files...> LIBS <libs...> EXPORTS <version-script>)
# A deliverable: hidden visibility, every symbol resolved, only the names of
# its export list visible, and "$ORIGIN" as its run path in the build tree as
# installed, because the drivers and bridges load the deliverables beside
# them. A ctest case (<target>_runpath) holds it to that run path.
function(kyo_shared_library name)
  cmake_parse_arguments(L "" "EXPORTS" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES})
  target_link_libraries(${name} PRIVATE ${L_LIBS})
  target_link_options(${name} PRIVATE ${KYO_SHARED_LINK_OPTIONS})
  set_target_properties(${name} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  if(L_EXPORTS)
    target_link_options(${name} PRIVATE "-Wl,--version-script=${L_EXPORTS}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${L_EXPORTS})
  endif()
  if(KYO_TESTS)
    add_test(NAME ${name}_runpath
             COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}> -DREADELF=${CMAKE_READELF}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_runpath.cmake)
    add_test(NAME ${name}_bind_now
             COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${name}> -DREADELF=${CMAKE_READELF}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_bind_now.cmake)
  endif()
endfunction()

# kyo_add_jvm_tests(NAME <target> SOURCES <files...> LIBS <libs...> JARS <add_jar targets...>)
# A GoogleTest executable whose tests run inside a real JVM: it links libjvm
# and testing/jvm_harness.cpp (fixture kyotest::JvmTest), and the JVM's class
# path is the given jars (add_jar targets). The JVM handles SIGSEGV itself, so
# AddressSanitizer leaves that signal alone; LeakSanitizer is off because the
# JVM keeps its own allocations until the process ends.
function(kyo_add_jvm_tests)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;JARS" ${ARGN})
  if(NOT KYO_TESTS OR NOT T_SOURCES)
    return()
  endif()
  set(class_path "")
  foreach(jar IN LISTS T_JARS)
    get_target_property(jar_file ${jar} JAR_FILE)
    list(APPEND class_path ${jar_file})
  endforeach()
  list(JOIN class_path ":" class_path)
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/testing/jvm_harness.cpp)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${JNI_INCLUDE_DIRS})
  target_compile_definitions(${T_NAME} PRIVATE KYO_JVM_CLASS_PATH="${class_path}")
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${JAVA_JVM_LIBRARY}
                        GTest::gtest GTest::gmock GTest::gtest_main)
  kyo_test_pch(${T_NAME})
  if(T_JARS)
    add_dependencies(${T_NAME} ${T_JARS})
  endif()
  # One ctest case per binary: a JVM start costs about a second under the
  # sanitizers, so all its tests share one JVM.
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=handle_segv=0:detect_leaks=0")
endfunction()

# kyo_check_exports(<shared library target> <names...>)
# A ctest case that fails unless the library exports exactly these names.
function(kyo_check_exports target)
  if(NOT KYO_TESTS)
    return()
  endif()
  string(REPLACE ";" "\\;" names "${ARGN}")
  add_test(NAME ${target}_exports
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> "-DEXPECTED=${names}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endfunction()

# The sanitizer runtimes that a JVM launched by a test must preload, so
# that libraries built with them can be loaded into it; empty in a plain
# build.
set(KYO_JVM_PRELOAD "")
set(jvm_runtimes "")
if(KYO_SANITIZE)
  set(jvm_runtimes libasan.so libubsan.so)
elseif(KYO_TSAN)
  set(jvm_runtimes libtsan.so)
endif()
if(jvm_runtimes)
  foreach(runtime IN LISTS jvm_runtimes)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
      message(FATAL_ERROR "the compiler names no ${runtime} to preload into test JVMs")
    endif()
    list(APPEND KYO_JVM_PRELOAD ${runtime_path})
  endforeach()
  list(JOIN KYO_JVM_PRELOAD ":" KYO_JVM_PRELOAD)
endif()

# What the JNI checks print when they find a fault; a test whose JVM prints
# any of it fails, whatever its exit code.
set(KYO_JNI_CHECK_FAILURES
    "WARNING in native method|FATAL ERROR in native method|WARNING: JNI local refs")

# kyo_add_junit_tests(CLASSES <class names...> CLASS_PATH <jars...> LIBRARY_DIR <dir>
#                     [PROPERTIES <name=value...>] [DEPENDS <targets...>] [LABELS <labels...>])
# One ctest case per JUnit 4 class, each in a JVM of its own: the `java`
# launcher of the JDK with -Xcheck:jni, -Dfile.encoding=UTF-8, the given
# library path and -D properties, run by JUnit's console runner. In a
# sanitizer build the launcher preloads the sanitizer runtimes, so the
# bridge and the store run under AddressSanitizer inside the JVM; the JVM
# handles SIGSEGV, SIGBUS and SIGFPE itself and keeps its own allocations
# to the end, so the sanitizer leaves those signals alone and looks for no
# leaks, nor at the JVM's own printf arguments. Child JVMs that a test
# starts inherit the same environment.
function(kyo_add_junit_tests)
  cmake_parse_arguments(T "" "LIBRARY_DIR" "CLASSES;CLASS_PATH;PROPERTIES;DEPENDS;LABELS" ${ARGN})
  if(NOT KYO_TESTS)
    return()
  endif()
  list(JOIN T_CLASS_PATH ":" class_path)
  set(properties "")
  foreach(p IN LISTS T_PROPERTIES)
    list(APPEND properties "-D${p}")
  endforeach()
  # check_printf=0: the JVM's own unload of a library formats the library's
  # name after dlclose has freed it (os::dll_unload), which the printf
  # checks would report as the JVM's use after free.
  set(environment
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:detect_leaks=0:check_printf=0")
  if(KYO_JVM_PRELOAD)
    list(APPEND environment "LD_PRELOAD=${KYO_JVM_PRELOAD}")
  endif()
  foreach(class IN LISTS T_CLASSES)
    string(REGEX REPLACE ".*\\." "" short_name ${class})
    add_test(NAME junit_${short_name}
             COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -Dfile.encoding=UTF-8
                     -Djava.library.path=${T_LIBRARY_DIR} ${properties}
                     -cp ${class_path} org.junit.runner.JUnitCore ${class})
    set_tests_properties(junit_${short_name} PROPERTIES
      FAIL_REGULAR_EXPRESSION "${KYO_JNI_CHECK_FAILURES}"
      ENVIRONMENT "${environment}"
      LABELS "jvm;${T_LABELS}"
      TIMEOUT 300)
  endforeach()
endfunction()
