# Berkeley DB 5.3 for the store: the C library built once into the build
# tree from Debian's own source package db5.3 (the version Debian installs
# here, fetched by scripts/install-deps.sh into .cache/db5.3/), with Debian's
# patches, compiler flags and configure switches, but one: its mutexes
# between processes are the library's test-and-set ones in place of POSIX
# mutexes. A thread that waits on one of those polls it and gives up with
# DB_RUNRECOVERY once the environment is marked for recovery, so a process
# killed while it holds a mutex of the shared regions never leaves the
# others waiting for ever (mds/storage/life_marks.h); a waiter on a POSIX
# mutex whose holder died is never woken. Ten patches change the library:
#   berkeley_db_no_stale_lock.patch         a lock request that such a wait
#                                           cuts short leaves no lock behind;
#   berkeley_db_page_checked.patch          a page the store's read check
#                                           took (page_guard.h) is not
#                                           checked a second time;
#   berkeley_db_wipe_keys.patch             the keys derived from a password
#                                           leave no copy on the stack
#                                           (cipher_memory.h);
#   berkeley_db_close_after_log.patch       a private environment's close
#                                           writes no page ahead of a log it
#                                           could not flush (a full disk);
#   berkeley_db_log_tail_hole.patch         the log's tail that recovery
#                                           cuts off is made a hole, not
#                                           written with zeros;
#   berkeley_db_failed_commit_token.patch   a commit that fails once its
#                                           record has a place in the log
#                                           says where (txn_outcome.h);
#   berkeley_db_log_read_inside_record.patch  a log read at a place inside
#                                           the record that runs into the
#                                           log buffer answers no record;
#   berkeley_db_sync_wait_ends.patch        a checkpoint's wait for a page
#                                           that a dead process holds ends
#                                           once the environment must be
#                                           recovered;
#   berkeley_db_sync_held_gives_up.patch    a checkpoint gives up on a page
#                                           that stays held (its holder may
#                                           wait for a lock the checkpointing
#                                           side holds) and is taken later;
#   berkeley_db_page_write_copy.patch       a page written in place from the
#                                           cache is shown to the store
#                                           first and the store hears when
#                                           the write is over, so a write a
#                                           kill cut short is completed
#                                           before recovery
#                                           (page_write_copies.h).
# One more, berkeley_db_versions_from_pic.patch, only reads the library's
# export list from its own objects. Pages, logs
# and every file are the same version's as Debian's library writes and
# reads.
#
# Sets BerkeleyDB::db (the library beside the deliverables in the build
# tree, with db.h), BDB_INCLUDE_DIR, and BDB_PRIVATE_INCLUDE_DIRS: the
# library's own headers as configured here, for the few sources of the
# storage layer that reach into the layout of its regions.
include(ExternalProject)

set(KYO_BDB_CACHE ${PROJECT_SOURCE_DIR}/.cache/db5.3 CACHE PATH
    "Folder that holds Debian's source package db5.3 (scripts/install-deps.sh)")
execute_process(COMMAND dpkg-query -W -f=\${Version} libdb5.3-dev
                OUTPUT_VARIABLE KYO_BDB_VERSION RESULT_VARIABLE version_rc)
# An epoch ("1:") is not part of the file names.
string(REGEX REPLACE "^[0-9]+:" "" KYO_BDB_VERSION "${KYO_BDB_VERSION}")
set(bdb_dsc ${KYO_BDB_CACHE}/db5.3_${KYO_BDB_VERSION}.dsc)
if(NOT version_rc EQUAL 0 OR NOT EXISTS ${bdb_dsc})
  message(FATAL_ERROR "Debian's source package db5.3 ${KYO_BDB_VERSION} is not in "
                      "${KYO_BDB_CACHE}: run scripts/install-deps.sh")
endif()

# Debian's configure switches for the C library (debian/rules), the
# libraries of the other languages left out. --disable-static: only the
# shared library is copied out and linked, and libtool would otherwise
# compile every C file a second time, without -fPIC, for a static archive
# that nothing reads; the shared library is built as before, its export
# list read from its own objects (berkeley_db_versions_from_pic.patch).
set(bdb_switches --prefix=/usr --enable-compat185 --enable-dbm --disable-cxx --disable-sql
    --disable-stl --disable-tcl --disable-java --disable-test --disable-static
    --with-mutex=x86_64/gcc-assembly)
set(bdb_cc ${CMAKE_C_COMPILER})
if(CMAKE_C_COMPILER_LAUNCHER)
  string(JOIN " " bdb_cc ${CMAKE_C_COMPILER_LAUNCHER} ${CMAKE_C_COMPILER})
endif()
set(bdb_patches ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_no_stale_lock.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_page_checked.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_wipe_keys.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_close_after_log.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_versions_from_pic.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_log_tail_hole.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_failed_commit_token.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_log_read_inside_record.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_sync_wait_ends.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_sync_held_gives_up.patch
                ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_page_write_copy.patch)
# The library's tree (its sources and its build folder) is named by the
# version and by what it is built with: the patches, the scripts that
# unpack and configure it, the configure switches and the compiler. Another
# of these makes another tree, built from the start; the download step
# removes the earlier one (berkeley_db_unpack.cmake says why the build
# folder must start empty).
set(bdb_recipe "${bdb_switches};${CMAKE_C_COMPILER}")
foreach(input IN LISTS bdb_patches ITEMS ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_unpack.cmake
                                         ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_configure.sh)
  file(READ ${input} text)
  string(APPEND bdb_recipe "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endforeach()
string(SHA256 bdb_recipe_digest "${bdb_recipe}")
string(SUBSTRING ${bdb_recipe_digest} 0 12 bdb_recipe_digest)
set(bdb_prefix ${PROJECT_BINARY_DIR}/berkeley-db)
set(bdb_tree ${bdb_prefix}/db5.3-${KYO_BDB_VERSION}-${bdb_recipe_digest})
set(bdb_source ${bdb_tree}/source)
set(bdb_build ${bdb_tree}/build)
set(BDB_INCLUDE_DIR ${bdb_prefix}/include)
set(BDB_PRIVATE_INCLUDE_DIRS ${bdb_build} ${bdb_source}/src)
set(bdb_library ${PROJECT_BINARY_DIR}/libdb-5.3.so)
# The library's make takes no more jobs than the build it is part of: under
# a Makefile generator it joins that build's job server (cmake --build -jN),
# elsewhere it runs as many jobs as this process may use cores (nproc heeds
# taskset and cgroup limits; the machine's core count does not).
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(bdb_make "$(MAKE)")
else()
  execute_process(COMMAND nproc OUTPUT_VARIABLE bdb_jobs OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE nproc_rc)
  if(NOT nproc_rc EQUAL 0 OR NOT bdb_jobs MATCHES "^[0-9]+$")
    set(bdb_jobs 1)
  endif()
  set(bdb_make make -j${bdb_jobs})
endif()

# dpkg-source unpacks and applies Debian's patches; dpkg-buildflags gives
# the flags Debian builds with (berkeley_db_configure.sh). The stamps keep
# a finished build from ever running again; only another tree does.
ExternalProject_Add(berkeley_db
  PREFIX ${bdb_prefix}
  SOURCE_DIR ${bdb_source}
  BINARY_DIR ${bdb_build}
  DOWNLOAD_COMMAND ${CMAKE_COMMAND} -DDSC=${bdb_dsc} -DPREFIX=${bdb_prefix} -DTREE=${bdb_tree}
                   -P ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_unpack.cmake
  UPDATE_COMMAND ""
  # The patches named at the top of this file (each says why).
  PATCH_COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_no_stale_lock.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_page_checked.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_wipe_keys.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_close_after_log.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_versions_from_pic.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_log_tail_hole.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_failed_commit_token.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_log_read_inside_record.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_sync_wait_ends.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_sync_held_gives_up.patch
        COMMAND patch -p1 -d ${bdb_source} -i ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_page_write_copy.patch
  CONFIGURE_COMMAND ${PROJECT_SOURCE_DIR}/cmake/berkeley_db_configure.sh ${bdb_source} ${bdb_cc}
                    ${bdb_switches}
  BUILD_COMMAND ${bdb_make} libdb-5.3.la
  INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${BDB_INCLUDE_DIR} ${KYO_JVMTEST_LIBRARY_DIR}
          COMMAND ${CMAKE_COMMAND} -E copy ${bdb_build}/db.h ${BDB_INCLUDE_DIR}/
          COMMAND ${CMAKE_COMMAND} -E copy ${bdb_build}/.libs/libdb-5.3.so ${bdb_library}
          COMMAND ${CMAKE_COMMAND} -E copy ${bdb_build}/.libs/libdb-5.3.so
                  ${KYO_JVMTEST_LIBRARY_DIR}/libdb-5.3.so
  BUILD_BYPRODUCTS ${bdb_library}
  LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY ${BDB_INCLUDE_DIR})
add_library(kyo_berkeley_db INTERFACE)
target_include_directories(kyo_berkeley_db INTERFACE ${BDB_INCLUDE_DIR})
target_link_libraries(kyo_berkeley_db INTERFACE ${bdb_library})
add_dependencies(kyo_berkeley_db berkeley_db)
add_library(BerkeleyDB::db ALIAS kyo_berkeley_db)
