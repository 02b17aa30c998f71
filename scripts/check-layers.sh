#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. The tree
# stands in floors, each including only its own and those below:
#
#   0  spi        the service layer, and the block layouts every floor reads
#                 (feedback record, row table, data-source registry records)
#   1  mds        the managed store
#   2  jmr, nds   the store's Java bridge; the drivers. They stand side by
#                 side: neither includes the other.
#   3  jnr        the driver bridges
#
# jmr/shared/ holds what both bridges use and stands below them: it
# includes nothing of jmr/ outside itself, nor any floor above the store.
#
# Inside the store, its folders stand in floors of their own:
#
#   0  storage, registry      Berkeley DB, the instance block; the catalogues
#   1  instance               URI, instance records, start and end
#   2  directory              directory files and records
#   3  admin                  the administration requests
#   4  rowtable, session, data, convert   the data path
#
# examples/, bench/, fuzz/ and testing/ stand above every floor and are not
# checked. Test code (any testing/ folder, *_test.cpp, *_test.h,
# *_testing.h, *fixture*.h) may include any folder of the store, the shared
# test harness (testing/) and the benchmarks' helpers (bench/), but no floor
# above its own. The few includes below that run upward inside the store on
# purpose are listed with their reason; anything else upward fails the
# check.
#
#   scripts/check-layers.sh [root]     (default: the repository)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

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

floors=()
for top in spi mds jmr nds jnr; do [[ -d $top ]] && floors+=("$top"); done
(( ${#floors[@]} )) || { echo "layers: no floor to check"; exit 0; }
status=0
find "${floors[@]}" \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print |
  sort |
  xargs -r awk -v allowed="$(printf '%s\n' "${allowed[@]}")" '
    function floor_of(top) {
      if (top == "spi") return 0
      if (top == "mds") return 1
      if (top == "jmr" || top == "nds") return 2
      if (top == "jnr") return 3
      if (top == "examples" || top == "bench" || top == "fuzz" || top == "testing") return 4
      return -1
    }
    function store_floor(area) {
      if (area == "storage" || area == "registry") return 0
      if (area == "instance") return 1
      if (area == "directory") return 2
      if (area == "admin") return 3
      if (area == "rowtable" || area == "session" || area == "data" || area == "convert") return 4
      return -1
    }
    function part(path, n,   parts) { split(path, parts, "/"); return parts[n] }
    function is_test(path) {
      return path ~ /(^|\/)testing\// || path ~ /_test\.(cpp|h)$/ || path ~ /_testing\.h$/ ||
             path ~ /fixture[^\/]*\.h$/
    }
    function upward(header, above, below) {
      if ((FILENAME " *") in ok || (FILENAME " " header) in ok) return
      printf "%s includes %s: %s is above %s\n", FILENAME, header, above, below > "/dev/stderr"
      bad = 1
    }
    BEGIN {
      n = split(allowed, pairs, "\n")
      for (i = 1; i <= n; ++i) ok[pairs[i]] = 1
    }
    /^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\// {
      header = $0
      sub(/^[^"]*"/, "", header)
      sub(/".*$/, "", header)
      own_top = part(FILENAME, 1)
      their_top = part(header, 1)
      own = floor_of(own_top)
      theirs = floor_of(their_top)
      if (theirs < 0) next
      if (own_top == their_top) {
        if (own_top == "jmr") {
          if (!is_test(FILENAME) && part(FILENAME, 2) == "shared" && part(header, 2) != "shared")
            upward(header, "jmr", "jmr/shared")
          next
        }
        if (own_top != "mds" || is_test(FILENAME)) next
        own = store_floor(part(FILENAME, 2))
        theirs = store_floor(part(header, 2))
        if (own >= 0 && theirs > own) upward(header, part(header, 2), part(FILENAME, 2))
        next
      }
      if (theirs < own) next
      if (theirs == own) {
        printf "%s includes %s: %s and %s stand side by side\n", FILENAME, header, their_top,
               own_top > "/dev/stderr"
        bad = 1
        next
      }
      if (is_test(FILENAME) && (their_top == "testing" || their_top == "bench")) next
      upward(header, their_top, own_top)
    }
    END { exit bad }
  ' || status=1
[[ $status == 0 ]] && echo "layers: every include of the tree points down"
exit $status
