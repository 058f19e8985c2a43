#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine.
# Safe to run again: apt-get skips what is installed already.
set -euo pipefail

need_root() { if [ "$(id -u)" -ne 0 ]; then echo "sudo"; fi; }
SUDO=$(need_root)

# doxygen: the API reference; llvm (llvm-dlltool) and lld: QK_KeyDev.lib and
# the builds against it; zip, unzip: the bundle and its test; Debian's
# Python tools (the qkkeydev wheel, its venv and pytest) and Mono's compiler
# and runtime (QkKeyDev.cs): the bindings and their tests.
packages_native=(build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libgcrypt20-dev libssl-dev openssl clang libclang-rt-14-dev
  doxygen llvm lld zip unzip jq python3 groff-base
  python3-pytest python3-build python3-venv python3-setuptools python3-wheel mono-mcs mono-runtime)
# The Windows builds: mingw-w64 for 32-bit (i686) and 64-bit (x86_64) with
# posix threads, libgcrypt's mingw build (both widths in one package), and
# Wine with wine64 beside wine32, so that one prefix runs programs of both
# widths.
packages_win32=(g++-mingw-w64-i686 gcc-mingw-w64-i686 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  wine wine32:i386 wine64)

missing=()
for p in "${packages_native[@]}" "${packages_win32[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -ne 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"
