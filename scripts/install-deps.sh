#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the example need,
# and only those that are missing, then fetches Berkeley DB's source package
# once. Safe to run again: a second run fetches nothing and says nothing.
# Works with apt's sources in the classic /etc/apt/sources.list, in deb822
# .sources files, or both, from Debian's archive or a mirror of it.
# A step that cannot be done names itself and its line on standard error and
# ends the script with a non-zero status.
set -euo pipefail

step="start"
on_error() {
  local rc=$1 line=$2 command=$3
  echo "install-deps: failed: $step (line $line: '$command' exited with $rc)" >&2
  exit "$rc"
}
trap 'on_error $? $LINENO "$BASH_COMMAND"' ERR
fail() {
  echo "install-deps: failed: $step: $*" >&2
  exit 1
}

packages=(
  build-essential g++ cmake pkg-config dpkg-dev patch
  libgtest-dev libgmock-dev libbenchmark-dev
  libdb5.3-dev libicu-dev zlib1g-dev libisal-dev libsqlite3-dev libpq5
  openjdk-17-jdk-headless junit4 libxerial-sqlite-jdbc-java
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql libpq-dev
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

step="list the missing Debian packages"
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  step="update apt's package lists"
  "${sudo_cmd[@]}" apt-get update -qq
  step="install ${missing[*]}"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Berkeley DB: the store runs on a build of Debian's own source package
# db5.3, of the version Debian installs here (cmake/berkeley_db.cmake). Its
# source comes from the archive that package comes from, through a deb-src
# entry of its own, into .cache/db5.3/ of this checkout.
step="read the installed version of libdb5.3-dev"
bdb_version=$(dpkg-query -W -f='${Version}' libdb5.3-dev)
bdb_cache=.cache/db5.3
if [[ -f "$bdb_cache/db5.3_${bdb_version#*:}.dsc" ]]; then
  exit 0
fi

src_list=/etc/apt/sources.list.d/kyovum-deb-src.sources
if ! apt-get source --print-uris -qq "db5.3=$bdb_version" >/dev/null 2>&1; then
  step="find the archive libdb5.3-dev $bdb_version comes from"
  # The archive and suite libdb5.3-dev is installed from, as apt names it:
  # "500 http://deb.debian.org/debian bookworm/main amd64 Packages".
  policy=$(apt-cache policy libdb5.3-dev)
  origin=$(awk -v v="$bdb_version" '$1 == v || $2 == v { found = 1; next }
                                    found && $2 ~ /:\// { print $2, $3; exit }' <<<"$policy")
  if [[ -z "$origin" ]]; then
    fail "no archive in apt's sources offers libdb5.3-dev $bdb_version"
  fi
  read -r uri suite_comp <<<"$origin"
  suite=${suite_comp%%/*}
  comp=${suite_comp#*/}
  if [[ "$suite_comp" != */* ]]; then
    comp=""
  fi
  bare_uri=${uri%/}

  # The machine's own entry for that archive lends how apt trusts it: a
  # deb822 entry's Signed-By field (a path, or a key block on the lines
  # after it) and Trusted field, or a one-line entry's signed-by and trusted
  # options. Without them apt trusts the archive through the keyrings it
  # trusts for every source (/etc/apt/trusted.gpg.d), as it does the
  # machine's one-line entries.
  step="find how apt's sources trust $uri"
  trust=""
  shopt -s nullglob
  deb822_files=(/etc/apt/sources.list.d/*.sources)
  one_line_files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  shopt -u nullglob
  if ((${#deb822_files[@]})); then
    trust=$(awk -v uri="$bare_uri" '
      function flush() {
        if (match_uri && fields != "") { print fields; done = 1 }
        fields = ""; match_uri = 0; in_field = 0
      }
      FNR == 1 { flush() }
      done { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { if (in_field) fields = fields "\n" $0; next }
      { in_field = 0 }
      /^URIs:/ { for (i = 2; i <= NF; i++) { u = $i; sub(/\/$/, "", u); if (u == uri) match_uri = 1 } }
      /^(Signed-By|Trusted):/ { fields = (fields == "" ? "" : fields "\n") $0; in_field = 1 }
      END { if (!done) flush() }' "${deb822_files[@]}")
  fi
  if [[ -z "$trust" ]]; then
    for f in "${one_line_files[@]}"; do
      if [[ ! -f "$f" ]]; then
        continue
      fi
      trust=$(awk -v uri="$bare_uri" '
        $1 == "deb" && $2 ~ /^\[/ {
          options = ""; i = 2
          while (i <= NF) { options = options " " $i; if ($i ~ /\]$/) break; i++ }
          u = $(i + 1); sub(/\/$/, "", u)
          if (u != uri) next
          if (match(options, /signed-by=[^] ]+/))
            print "Signed-By: " substr(options, RSTART + 10, RLENGTH - 10)
          if (match(options, /trusted=[^] ]+/))
            print "Trusted: " substr(options, RSTART + 8, RLENGTH - 8)
          exit
        }' "$f")
      if [[ -n "$trust" ]]; then
        break
      fi
    done
  fi

  step="write the deb-src entry $src_list"
  {
    echo "# Debian's sources of the packages this machine installs (kyovum: db5.3)."
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: $suite"
    if [[ -n "$comp" ]]; then
      echo "Components: $comp"
    fi
    if [[ -n "$trust" ]]; then
      echo "$trust"
    fi
  } | "${sudo_cmd[@]}" tee "$src_list" >/dev/null

  # An archive that offers no source packages fails here or leaves db5.3
  # unknown; the entry is taken out again so that apt's other work on this
  # machine is not held up by it.
  step="update apt's package lists with the deb-src entry for $uri $suite"
  if ! "${sudo_cmd[@]}" apt-get update -qq; then
    "${sudo_cmd[@]}" rm -f "$src_list"
    fail "apt could not read the source index of $uri $suite (does the archive offer deb-src?)"
  fi
  if ! apt-get source --print-uris -qq "db5.3=$bdb_version" >/dev/null 2>&1; then
    "${sudo_cmd[@]}" rm -f "$src_list"
    "${sudo_cmd[@]}" apt-get update -qq || true
    fail "the archive $uri $suite offers no source package db5.3 $bdb_version"
  fi
fi

step="download the source package db5.3 $bdb_version into $bdb_cache"
mkdir -p "$bdb_cache"
(cd "$bdb_cache" && apt-get source --download-only -qq "db5.3=$bdb_version")
