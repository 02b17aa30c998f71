#!/usr/bin/env bash
# Fails when a file of the store includes a header of a layer above its
# own. The store's folders stand in layers, each using only those below:
#
#   0  storage, registry      Berkeley DB, the instance block; the catalogues
#   1  instance               URI, instance records, start and end
#   2  directory              directory files and records, shared layouts
#   3  admin                  the administration requests
#   4  rowtable, session, data, convert   the data path
#
# Tests and test helpers (mds/testing/, *_test.cpp, *_testing.h,
# *test_fixture.h) may include anything. The few includes below that run
# upward on purpose are listed with their reason; anything else upward
# fails the check.
#
#   scripts/check-layers.sh [root]     (default: the repository)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

rank() {
  case $1 in
    storage | registry) echo 0 ;;
    instance) echo 1 ;;
    directory) echo 2 ;;
    admin) echo 3 ;;
    rowtable | session | data | convert) echo 4 ;;
    *) echo 9 ;;
  esac
}

# "<file> <included header>" pairs that may point up; "*" for any header.
allowed=(
  # The instance's start, end and operations vector bring up, take down and
  # hand out every layer of the store.
  "mds/instance/mds_initialize.cpp *"
  "mds/instance/mds_terminate.cpp *"
  "mds/instance/ctl_vector.cpp *"
  # Admission counts the instance's sessions.
  "mds/instance/admission.cpp mds/session/ses_dsc.h"
  # The unfinished-create marker names the directory's files to remove.
  "mds/instance/create_marker.cpp mds/directory/dir_files.h"
  # The instance's locks are released as steps of one first-failure answer.
  "mds/instance/ctl_locks.h mds/directory/dir_answers.h"
  # A new key or index is laid out and filled by the data path's key code
  # while its create request holds the table.
  "mds/admin/idx_define.cpp mds/data/key_layout.h"
  "mds/admin/pkd_define.cpp mds/data/key_layout.h"
  "mds/admin/key_parts.cpp mds/data/idx_populate.h"
)

status=0
find mds \( -name '*.h' -o -name '*.cpp' \) ! -path 'mds/testing/*' ! -name '*_test.cpp' \
    ! -name '*_testing.h' ! -name '*test_fixture.h' -print | sort |
  xargs -r awk -v allowed="$(printf '%s\n' "${allowed[@]}")" '
    function rank(area) {
      if (area == "storage" || area == "registry") return 0
      if (area == "instance") return 1
      if (area == "directory") return 2
      if (area == "admin") return 3
      if (area == "rowtable" || area == "session" || area == "data" || area == "convert") return 4
      return -1
    }
    function area_of(path,   parts) { split(path, parts, "/"); return parts[2] }
    BEGIN {
      n = split(allowed, pairs, "\n")
      for (i = 1; i <= n; ++i) ok[pairs[i]] = 1
    }
    /^[ \t]*#[ \t]*include[ \t]*"mds\// {
      header = $0
      sub(/^[^"]*"/, "", header)
      sub(/".*$/, "", header)
      own = rank(area_of(FILENAME))
      theirs = rank(area_of(header))
      if (own < 0 || theirs <= own) next
      if ((FILENAME " *") in ok || (FILENAME " " header) in ok) next
      printf "%s includes %s: %s is above %s\n", FILENAME, header, area_of(header), area_of(FILENAME) > "/dev/stderr"
      bad = 1
    }
    END { exit bad }
  ' || status=1
[[ $status == 0 ]] && echo "layers: every include of the store points down"
exit $status
