#!/bin/sh
# Configures Berkeley DB's source package for the store's build of its C
# library (cmake/berkeley_db.cmake), in the current folder, with the flags
# Debian builds it with.
#   berkeley_db_configure.sh <source folder> <C compiler command> <configure switches...>
set -e
source=$1
cc=$2
shift 2
eval "$(cd "$source" && dpkg-buildflags --export=sh)"
CC=$cc exec "$source/dist/configure" "$@"
