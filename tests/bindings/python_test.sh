#!/usr/bin/env bash
# qkkeydev as an application team takes it, from the native install tree
# alone: a venv of Debian's Python (with its pytest), the wheel installed
# into it with pip and no index, then the binding's own tests
# (tests/bindings/python) and the installed example's tests
# (examples/python), both with the plugin's fixtures, against the tree's
# libQK_KeyDev.so and libvtoken.so.
#
# Usage: python_test.sh PREFIX WORK SOURCE_DIR
set -euo pipefail
prefix=$1
work=$2
source=$3
python=${QK_PYTHON:-/usr/bin/python3}
rm -rf "$work"
mkdir -p "$work"
venv=$work/venv

"$python" -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --no-index --no-cache-dir --disable-pip-version-check --quiet \
  "$prefix"/bindings/python/qkkeydev-*-py3-none-any.whl
# The package comes from the venv, never from the source tree.
where=$(cd "$work" && "$venv/bin/python" -c 'import qkkeydev; print(qkkeydev.__file__)')
case $where in "$venv"/*) ;; *) echo "FAIL: qkkeydev imported from $where"; exit 1 ;; esac

export QK_KEYDEV_LIBRARY=$prefix/lib/libQK_KeyDev.so
export QK_VTOKEN_LIBRARY=$prefix/vtoken/libvtoken.so
export QK_VTOKEN_TOOL=$prefix/bin/vtoken
export PYTHONDONTWRITEBYTECODE=1
pytest=("$venv/bin/python" -m pytest -p no:cacheprovider -q -rfEs)
cd "$work"
"${pytest[@]}" --basetemp="$work/tmp-binding" "$source/tests/bindings/python"
# The example as the tree holds it; its folder stays as it was installed.
"${pytest[@]}" --basetemp="$work/tmp-example" "$prefix/examples/python"
