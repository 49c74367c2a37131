#!/usr/bin/env bash
# Installs what the build needs on a Debian machine: the i386 architecture, the 32-bit compiler
# runtime and the i386 development packages. Then makes sure 32-bit x86 programs run: natively
# where the machine can, else through Debian's qemu-i386 registered as their handler.
# Idempotent: does nothing and says nothing when all is already there.
#
# KST_FUZZ=1 also installs what the fuzz targets need (tools/fuzz.sh sets it); KST_FORMAT=1 the
# pinned clang-format that tools/format.sh checks the tree with.
# KST_I386=emulate registers the handler even where 32-bit programs run natively (to run the suite
# emulated); KST_I386=native removes it again.
set -euo pipefail

packages=(
  g++-multilib
  cmake
  libgtest-dev:i386
  libgmock-dev:i386
  libbenchmark-dev:i386
  libpng-dev:i386
  curl  # the local HTTP responder's tests use it as the browser
)
# The launcher's end-to-end test opens the registration in real headless Chromium (the host's
# own package); KST_BROWSER_TESTS=0 leaves it out, and that test then says it is skipped.
if [ "${KST_BROWSER_TESTS:-1}" != 0 ]; then
  packages+=(chromium)
fi
# tools/fuzz.sh also needs clang and its runtimes (libclang-rt-dev carries libFuzzer and the
# sanitizers for i386 too).
if [ "${KST_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-dev)
fi
# One major version of clang-format: its output changes between them.
if [ "${KST_FORMAT:-0}" = 1 ]; then
  packages+=(clang-format-14)
fi

binfmt=/proc/sys/fs/binfmt_misc
handler_name=kst-i386
qemu=/usr/bin/qemu-i386-static

sudo=""
have_root() {
  if [ "$(id -u)" = 0 ]; then
    sudo=""
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo="sudo"
  else
    return 1
  fi
}

missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

apt_updated=0
install_packages() {
  export DEBIAN_FRONTEND=noninteractive
  if [ "$apt_updated" = 0 ]; then
    if ! $sudo apt-get update -qq >/dev/null; then
      echo "bootstrap: apt-get update failed" >&2
      exit 1
    fi
    apt_updated=1
  fi
  if ! $sudo apt-get install -y -qq --no-install-recommends "$@" >/dev/null; then
    echo "bootstrap: apt-get install failed for: $*" >&2
    exit 1
  fi
}

# --- Packages -----------------------------------------------------------------------------------
mapfile -t missing < <(missing_packages "${packages[@]}")
need_arch=0
dpkg --print-foreign-architectures | grep -qx i386 || need_arch=1

if [ "$need_arch" = 1 ] || [ "${#missing[@]}" != 0 ]; then
  if ! have_root; then
    echo "bootstrap: these packages are missing and installing them needs root:" >&2
    [ "$need_arch" = 1 ] && echo "  (the i386 architecture: dpkg --add-architecture i386)" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
  fi
  echo "bootstrap: installing ${missing[*]:-the i386 architecture}" >&2
  [ "$need_arch" = 1 ] && $sudo dpkg --add-architecture i386
  install_packages "${missing[@]}"
fi

# --- Running 32-bit programs ----------------------------------------------------------------------
handler_registered() { [ -e "$binfmt/$handler_name" ]; }

# Builds a tiny 32-bit program and runs it; true when it ran.
runs_32bit() {
  local dir
  dir=$(mktemp -d)
  printf 'int main(void) { return 0; }\n' >"$dir/probe.c"
  local ok=1
  if gcc -m32 -o "$dir/probe" "$dir/probe.c" 2>/dev/null && "$dir/probe" 2>/dev/null; then
    ok=0
  fi
  rm -rf "$dir"
  return $ok
}

remove_handler() {
  handler_registered || return 0
  echo -1 | $sudo tee "$binfmt/$handler_name" >/dev/null
}

register_handler() {
  if [ ! -x "$qemu" ]; then
    install_packages qemu-user-static
  fi
  if [ ! -e "$binfmt/register" ]; then
    if ! $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
      echo "bootstrap: 32-bit programs do not run here and binfmt_misc cannot be mounted at $binfmt" >&2
      exit 1
    fi
  fi
  remove_handler
  # 32-bit little-endian ELF executables and position-independent executables (e_type 2 and 3,
  # e_machine 3). P keeps argv[0]; F opens the handler now, so it serves every folder and child.
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  if ! printf '%s' ":$handler_name:M::$magic:$mask:$qemu:PF" | $sudo tee "$binfmt/register" >/dev/null; then
    echo "bootstrap: registering $qemu as the handler of 32-bit programs failed" >&2
    exit 1
  fi
}

mode=${KST_I386:-auto}
case "$mode" in
  auto)
    if ! runs_32bit; then
      if ! have_root; then
        echo "bootstrap: 32-bit programs do not run here and registering an emulator needs root" >&2
        exit 1
      fi
      register_handler
      if ! runs_32bit; then
        echo "bootstrap: 32-bit programs still do not run with $qemu registered" >&2
        exit 1
      fi
      echo "bootstrap: 32-bit programs run emulated through $qemu" >&2
    fi
    ;;
  emulate)
    if ! handler_registered; then
      have_root || { echo "bootstrap: registering an emulator needs root" >&2; exit 1; }
      register_handler
      echo "bootstrap: 32-bit programs run emulated through $qemu (KST_I386=emulate)" >&2
    fi
    ;;
  native)
    if handler_registered; then
      have_root || { echo "bootstrap: removing the emulator needs root" >&2; exit 1; }
      remove_handler
      if ! runs_32bit; then
        echo "bootstrap: 32-bit programs do not run natively here; the emulator stays registered" >&2
        register_handler
        exit 1
      fi
      echo "bootstrap: 32-bit programs run natively (emulator removed)" >&2
    fi
    ;;
  *)
    echo "bootstrap: KST_I386 is auto, emulate or native, not '$mode'" >&2
    exit 1
    ;;
esac
