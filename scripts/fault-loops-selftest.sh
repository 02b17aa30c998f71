#!/usr/bin/env bash
# Holds scripts/fault-loops.sh to the test binary's exit status: a stand-in
# binary that lists one case and fails it (here before any figure, as a
# failed set-up does) must fail the script; one that passes it must not.
set -uo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
standIn() {  # $1: the case's exit status
  cat >"$work/bin" <<STANDIN
#!/usr/bin/env bash
if [[ "\$*" == *--gtest_list_tests* ]]; then
  printf 'Store/FaultLoop.\n  EveryCallFailsCleanly/InsertWrite  # GetParam() = x\n'
  exit 0
fi
[[ $1 == 0 ]] && echo "FAULT-LOOP Store Insert Write runs=1 calls=1 codes=0 check=0 half=0 leaks=0 crashes=0 other=0 library=0"
exit $1
STANDIN
  chmod +x "$work/bin"
}

standIn 1
if BIN="$work/bin" scripts/fault-loops.sh >/dev/null 2>&1; then
  echo "fault-loops.sh passed a binary that failed" >&2
  exit 1
fi
standIn 0
if ! BIN="$work/bin" scripts/fault-loops.sh >/dev/null 2>&1; then
  echo "fault-loops.sh failed a binary that passed" >&2
  exit 1
fi
echo "fault-loops.sh answers the binary's exit status"
