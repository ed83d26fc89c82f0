#!/usr/bin/env bash
# Installs what building and testing need, on a fresh Debian machine as root. A second run skips
# what is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ make python3 pkg-config
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  zlib1g-dev nlohmann-json3-dev googletest libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev
  openssl
  wine wine64 wine32 xvfb xauth fonts-roboto unzip zip clang-format clang libclang-rt-14-dev socat
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  apt_updated=""
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})) || [[ -v apt_updated ]]; then
  echo "setup: installing ${missing[*]:-(package lists only)}"
  apt-get update -q
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
else
  echo "setup: every package is installed"
fi
