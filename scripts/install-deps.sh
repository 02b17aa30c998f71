#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the example need,
# and only those that are missing. Safe to run again; quiet when nothing is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake pkg-config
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
