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
  ccache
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

# Where the kernel refuses 32-bit programs, the i686 release runs under wine through qemu-i386
# (scripts/wine_env.sh). Wine needs qemu 10 there: older ones ignore MAP_FIXED_NOREPLACE, and
# wine's start-up never ends. It comes from the backports suite of the Debian archive apt already
# uses when the release's own suite has an older one.
qemu_major() {
  qemu-i386 --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p' | head -n 1
}
candidate_major() {
  apt-cache policy "$@" qemu-user 2>/dev/null | sed -n 's/^ *Candidate: \([0-9]*:\)\{0,1\}\([0-9]*\)\..*/\2/p'
}
install_qemu_i386() {
  if timeout 20 /usr/lib/wine/wine --version >/dev/null 2>&1; then
    : # 32-bit programs run natively
  elif [ "$(qemu_major)" -ge 10 ] 2>/dev/null; then
    echo "setup: qemu-i386 $(qemu_major) is installed"
  elif [ "$(candidate_major)" -ge 10 ] 2>/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends qemu-user
  else
    . /etc/os-release
    suite="$VERSION_CODENAME-backports"
    if ! apt-cache policy | grep -q " $suite/main "; then
      archive=$(apt-cache policy | awk -v s="$VERSION_CODENAME/main" '$3 == s && $2 ~ /^https?:/ { print $2; exit }')
      if [ -z "$archive" ]; then
        echo "setup: apt uses no archive for $VERSION_CODENAME; qemu-i386 10 is not installed" >&2
        return 1
      fi
      echo "setup: adding $suite of $archive for qemu-i386 10"
      {
        echo "Types: deb"
        echo "URIs: $archive"
        echo "Suites: $suite"
        echo "Components: main"
        if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
          echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
        fi
      } >/etc/apt/sources.list.d/velmora-backports.sources
      apt-get update -q
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -t "$suite" qemu-user
  fi
}
# Without it the wine tiers take the x86_64 build (scripts/wine_env.sh): a failure here is said, not
# fatal.
install_qemu_i386 || echo "setup: qemu-i386 10 could not be installed; the wine tiers run the x86_64 build" >&2
