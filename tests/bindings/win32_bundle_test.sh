#!/usr/bin/env bash
# The bindings in a Windows install tree (32-bit or x64), and so in the zip:
# the wheel holding exactly the package's files, QkKeyDev.cs as in the
# source, the examples and pages; the C# example compiled for the tree's
# width (x86 or x64) with mcs and the Python example compiled by Python.
# Nothing runs: there is no Windows Python and no .NET under Wine.
#
# Usage: win32_bundle_test.sh BUILD_DIR WORK SOURCE_DIR VERSION [win32|win64]
set -euo pipefail
build=$1
work=$2
source=$3
version=$4
case ${5:-win32} in win64) platform=x64 ;; *) platform=x86 ;; esac
python=${QK_PYTHON:-/usr/bin/python3}
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

wheel=$prefix/bindings/python/qkkeydev-$version-py3-none-any.whl
for f in "$wheel" bindings/dotnet/QkKeyDev.cs bindings/README.md examples/python/token_notes.py \
  examples/python/test_token_notes.py examples/dotnet/TokenNotes.cs share/doc/QK_KeyDev/python.md \
  share/doc/QK_KeyDev/dotnet.md; do
  case $f in /*) ;; *) f=$prefix/$f ;; esac
  [ -f "$f" ] || fail "the Windows tree has no ${f#"$prefix"/}"
done
cmp -s "$prefix/bindings/dotnet/QkKeyDev.cs" "$source/bindings/dotnet/QkKeyDev.cs" || fail "QkKeyDev.cs differs from the source"
# The wheel holds the package's files byte for byte, and its entry point.
"$python" - "$wheel" "$source/bindings/python/qkkeydev" <<'PY' || fail "the wheel's contents"
import os, sys, zipfile
wheel, package = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(wheel) as z:
    names = set(z.namelist())
    files = sorted(f for f in os.listdir(package) if f.endswith(".py") or f == "py.typed")
    for f in files:
        if z.read("qkkeydev/" + f) != open(os.path.join(package, f), "rb").read():
            sys.exit(f"qkkeydev/{f} differs from the source")
    extra = sorted(n for n in names if n.startswith("qkkeydev/") and n[len("qkkeydev/"):] not in files)
    if extra:
        sys.exit(f"the wheel holds more: {extra}")
    entry = [n for n in names if n.endswith("entry_points.txt")]
    if not entry or "qkkeydev = qkkeydev.pytest_plugin" not in z.read(entry[0]).decode():
        sys.exit("the wheel has no pytest11 entry point")
PY
mcs -warn:4 -warnaserror+ -nologo -platform:$platform -out:"$work/TokenNotes.exe" "$prefix/bindings/dotnet/QkKeyDev.cs" \
  "$prefix/examples/dotnet/TokenNotes.cs" || fail "the C# example does not compile for $platform"
PYTHONPYCACHEPREFIX=$work/pycache "$python" -m py_compile "$prefix"/examples/python/*.py || fail "the Python example"

[ "$failures" -eq 0 ] || { echo "$failures check(s) of the Windows tree's bindings failed"; exit 1; }
echo "the Windows tree carries the wheel, QkKeyDev.cs, their examples and pages"
