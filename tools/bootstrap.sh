#!/usr/bin/env bash
# Installs what the build needs on a Debian machine: the i386 architecture, the 32-bit compiler
# runtime and the i386 development packages. Idempotent: does nothing and says nothing when all
# is already there.
set -euo pipefail

packages=(
  g++-multilib
  cmake
  libgtest-dev:i386
  libgmock-dev:i386
  libbenchmark-dev:i386
  libpng-dev:i386
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
need_arch=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_arch=1
fi

if [ "$need_arch" = 0 ] && [ "${#missing[@]}" = 0 ]; then
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  sudo=""
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo="sudo"
  else
    echo "bootstrap: these packages are missing and installing them needs root:" >&2
    [ "$need_arch" = 1 ] && echo "  (the i386 architecture: dpkg --add-architecture i386)" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
  fi
else
  sudo=""
fi

echo "bootstrap: installing ${missing[*]:-the i386 architecture}" >&2
if [ "$need_arch" = 1 ]; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get update -qq >/dev/null; then
  echo "bootstrap: apt-get update failed" >&2
  exit 1
fi
if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "bootstrap: apt-get install failed for: ${missing[*]}" >&2
  exit 1
fi
