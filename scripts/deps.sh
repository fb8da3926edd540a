#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config qt6-base-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev ca-certificates
          libsystemd-dev systemd dpkg-dev fakeroot
          libgtest-dev libgmock-dev googletest libcpp-httplib-dev libssl-dev openssl libbenchmark-dev xvfb xauth procps
          chromium curl clang libclang-rt-14-dev
          libpq-dev postgresql postgresql-common acl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
