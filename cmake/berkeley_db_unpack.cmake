# The download step of the store's build of Berkeley DB (berkeley_db.cmake):
# unpacks Debian's source package into a tree of its own, named by what the
# library is built from, with an empty build folder beside the sources.
# The build folder must start empty: an unpacked file keeps its date in the
# source package, years old, and the library's Makefile would keep any
# object of an earlier build that is newer than its source, whatever
# changed. Trees of earlier builds in the same folder are removed first,
# as well as the folders of the layout before trees were named (one
# source folder, one "build" folder, the source package's tarball beside
# them): nothing uses them any more.
#   cmake -DDSC=<.dsc file> -DPREFIX=<the library's folder> -DTREE=<this tree>
#         -P berkeley_db_unpack.cmake
foreach(required DSC PREFIX TREE)
  if(NOT ${required})
    message(FATAL_ERROR "berkeley_db_unpack.cmake: -D${required}= is missing")
  endif()
endforeach()
file(GLOB earlier LIST_DIRECTORIES true ${PREFIX}/db5.3-* ${PREFIX}/db5.3_*)
file(REMOVE_RECURSE ${earlier} ${PREFIX}/build ${TREE})
file(MAKE_DIRECTORY ${TREE})
execute_process(COMMAND dpkg-source --no-check -x ${DSC} ${TREE}/source
                COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY ${TREE}/build)
