#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the example need,
# and only those that are missing. Safe to run again; quiet when nothing is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake pkg-config dpkg-dev patch
  libgtest-dev libgmock-dev libbenchmark-dev
  libdb5.3-dev libicu-dev zlib1g-dev libisal-dev libsqlite3-dev libpq5
  openjdk-17-jdk-headless junit4 libxerial-sqlite-jdbc-java
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql libpq-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Berkeley DB: the store runs on a build of Debian's own source package
# db5.3, of the version Debian installs here (cmake/berkeley_db.cmake). Its
# source comes from the archive that package comes from, through a deb-src
# entry of its own, into .cache/db5.3/ of this checkout.
bdb_version=$(dpkg-query -W -f='${Version}' libdb5.3-dev)
bdb_cache=.cache/db5.3
if [[ ! -f "$bdb_cache/db5.3_${bdb_version#*:}.dsc" ]]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  src_list=/etc/apt/sources.list.d/kyovum-deb-src.sources
  if ! apt-get source --print-uris -qq "db5.3=$bdb_version" >/dev/null 2>&1; then
    # The archive and suite libdb5.3-dev is installed from, as apt names it:
    # "500 http://deb.debian.org/debian bookworm/main amd64 Packages".
    read -r uri suite_comp < <(apt-cache policy libdb5.3-dev |
      awk -v v="$bdb_version" '$1 == v || $2 == v { found = 1; next }
                               found && $2 ~ /:\/\// { print $2, $3; exit }')
    if [[ -z "${uri:-}" ]]; then
      echo "install-deps: no archive offers libdb5.3-dev $bdb_version" >&2
      exit 1
    fi
    suite=${suite_comp%%/*}
    comp=${suite_comp#*/}
    # The machine's own entry for that archive lends its keyring.
    signed_by=$(grep -h -A8 -E "^URIs:.*${uri}( |$)" /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk '/^Signed-By:/ { print $2; exit }' || true)
    {
      echo "# Debian's sources of the packages this machine installs (kyovum: db5.3)."
      echo "Types: deb-src"
      echo "URIs: $uri"
      echo "Suites: $suite"
      echo "Components: $comp"
      [[ -n "$signed_by" ]] && echo "Signed-By: $signed_by"
    } | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  mkdir -p "$bdb_cache"
  (cd "$bdb_cache" && apt-get source --download-only -qq "db5.3=$bdb_version")
fi
