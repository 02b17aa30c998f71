#!/usr/bin/env bash
# Holds scripts/check-layers.sh to its word on small trees: an include that
# points down passes, one that points up fails (in a header and in a
# source), between the floors of the tree and between the store's folders;
# the drivers and the store's bridge do not include each other;
# what both bridges share includes neither bridge; a test may
# include any folder of the store and the test harness, but no higher floor.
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

# The floors of the tree: spi, mds, jmr and nds side by side, jnr.
expect 0 "$(tree floors-down "mds/storage/a.h spi/row_table.h" "jmr/b.cpp mds/data/c.h" \
  "jmr/d.h spi/fmtid.h" "nds/e.cpp mds/registry/ds_registry.h" "jnr/f.cpp jmr/shared/g.h" \
  "jnr/h.cpp nds/framework/i.h" "jnr/j.h spi/k.h")"
expect 1 "$(tree spi-header-up "spi/verb_generate.h mds/rowtable/row_table.h")"
expect 1 "$(tree spi-source-up "spi/sql_parser.cpp mds/registry/ds_registry.h")"
expect 1 "$(tree mds-up-to-bridge "mds/data/a.cpp jmr/b.h")"
expect 1 "$(tree mds-up-to-driver "mds/rowtable/a.h nds/framework/b.h")"
expect 1 "$(tree driver-up-to-bridge "nds/oracle/a.cpp jnr/b.h")"
expect 1 "$(tree bridge-to-driver "jmr/a.cpp nds/framework/b.h")"
expect 1 "$(tree driver-to-bridge "nds/cli/a.h jmr/shared/b.h")"
expect 1 "$(tree spi-test-up "spi/a_test.cpp mds/instance/mds_initialize.h")"
expect 0 "$(tree test-harness "jnr/a_jvm_test.cpp testing/jvm_harness.h" \
  "jnr/testing/b.cpp bench/jnr/c.h" "jnr/d_fixture_jvm.h testing/jvm_harness.h")"
expect 1 "$(tree product-to-harness "jmr/a.cpp testing/store_test_hook.h")"

# What both bridges share stands below them both.
expect 0 "$(tree bridges-over-shared "jmr/a.cpp jmr/shared/b.h" "jnr/c.h jmr/shared/d.h" \
  "jmr/shared/e.cpp jmr/shared/f.h" "jmr/shared/g.h spi/java_section.h" \
  "jmr/shared/h_test.cpp jmr/class_table.h")"
expect 1 "$(tree shared-up-to-store-bridge "jmr/shared/a.h jmr/class_table.h")"
expect 1 "$(tree shared-source-up-to-store-bridge "jmr/shared/a.cpp jmr/local_ref.h")"
expect 1 "$(tree shared-up-to-driver-bridge "jmr/shared/a.cpp jnr/class_table.h")"
expect 1 "$(tree shared-to-driver "jmr/shared/a.h nds/framework/b.h")"
echo "check-layers: passes a tree that points down, fails one that points up"
