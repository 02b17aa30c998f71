#!/usr/bin/env bash
# Holds scripts/check-layers.sh to its word on small trees: an include that
# points down passes, one that points up fails (in a header and in a
# source), and a test may include anything.
set -uo pipefail
cd "$(dirname "$0")/.."
check=$PWD/scripts/check-layers.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree() {  # $1 name; then "<file> <included header>" pairs
  local root="$work/$1"
  shift
  mkdir -p "$root"
  for pair in "$@"; do
    read -r file header <<<"$pair"
    mkdir -p "$root/$(dirname "$file")"
    printf '#pragma once\n#include "%s"\n' "$header" >>"$root/$file"
  done
  echo "$root"
}
expect() {  # $1 wanted status, $2 tree
  "$check" "$2" >/dev/null 2>&1
  local got=$?
  if [[ $got != "$1" ]]; then
    echo "check-layers answered $got for $2, wanted $1" >&2
    exit 1
  fi
}

expect 0 "$(tree down "mds/data/a.cpp mds/storage/spc_dsc.h" "mds/directory/b.h mds/instance/ctl_text.h")"
expect 1 "$(tree header-up "mds/storage/a.h mds/instance/c.h")"
expect 1 "$(tree source-up "mds/directory/a.cpp mds/rowtable/row_table.h")"
expect 0 "$(tree tests "mds/storage/a_test.cpp mds/data/x.h" "mds/testing/t.h mds/admin/y.h")"
expect 1 "$(tree not-the-allowed-pair "mds/admin/idx_define.cpp mds/data/idx_populate.h")"
echo "check-layers: passes a tree that points down, fails one that points up"
