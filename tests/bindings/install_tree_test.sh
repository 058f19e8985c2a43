#!/usr/bin/env bash
# Installs the build tree into a fresh prefix for the bindings' tests and
# checks that the bindings, their examples and their pages are in it.
#
# Usage: install_tree_test.sh BUILD_DIR PREFIX VERSION
set -euo pipefail
build=$1
prefix=$2
version=$3
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; exit 1; }
missing=0
for f in "bindings/python/qkkeydev-$version-py3-none-any.whl" bindings/dotnet/QkKeyDev.cs bindings/README.md \
  examples/python/README.md examples/python/token_notes.py examples/python/test_token_notes.py \
  examples/dotnet/README.md examples/dotnet/TokenNotes.cs share/doc/QK_KeyDev/python.md \
  share/doc/QK_KeyDev/dotnet.md lib/libQK_KeyDev.so vtoken/libvtoken.so bin/vtoken; do
  [ -e "$prefix/$f" ] || { echo "FAIL: the install tree has no $f"; missing=$((missing + 1)); }
done
[ "$missing" -eq 0 ] || exit 1
echo "install tree with the bindings in $prefix"
