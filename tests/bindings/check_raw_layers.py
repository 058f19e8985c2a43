#!/usr/bin/python3
"""The bindings' raw layers against the headers they mirror.

Parses qk_keydev.h (every TK_ prototype and its export number, the access
and watch constants), qk_result_codes.h (every row of QK_RESULT_CODES) and
vtoken_control.h (the control prototypes, VT_RESULTS, the PIN kinds), then
checks, name for name, type for type and in the header's order:
  - qkkeydev._native.FUNCTIONS and ReaderChangeCallback, qkkeydev's result
    table and enumerations, qkkeydev._vtoken_native (Python, imported from
    the package folder given: nothing is loaded);
  - the declarations of QkKeyDev.cs as the compiled assembly shows them
    (DumpDeclarations.exe's output) and the export numbers beside them in
    the source.

Usage: check_raw_layers.py INCLUDE_DIR VTOKEN_HEADER PYTHON_PACKAGE_DIR
       [DOTNET_DUMP QKKEYDEV_CS]
Prints every mismatch and exits 1 if there is one.
"""

import ctypes
import re
import sys
from ctypes import POINTER

problems = []


def problem(text):
    problems.append(text)
    print("MISMATCH: " + text)


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def parameters(text):
    """A prototype's parameter list as C types ("const uint8_t *"), arrays as pointers."""
    text = " ".join(strip_comments(text).split())
    if text in ("", "void"):
        return []
    types = []
    for parameter in text.split(","):
        parameter = parameter.strip()
        array = re.search(r"\[\d*\]$", parameter)
        if array:
            parameter = parameter[: array.start()]
        match = re.match(r"^(.*?)\s*\b(\w+)$", parameter)
        kind = match.group(1).replace(" *", "*").replace("*", " *").strip()
        if array:
            kind += " *"
        types.append(" ".join(kind.split()))
    return types


def read_headers(include, vtoken_header):
    keydev = open(f"{include}/qk_keydev.h").read()
    functions = [
        (int(number), name, parameters(args))
        for name, args, number in re.findall(
            r"int32_t\s+QK_API\s+(TK_\w+)\((.*?)\);\s*/\*\s*(\d+)\s*\*/", keydev, flags=re.S
        )
    ]
    constants = {name: int(value) for name, value in re.findall(r"\b(QK_(?:ACCESS|READERS)_\w+)\s*=\s*(\d+)", keydev)}
    codes = open(f"{include}/qk_result_codes.h").read()
    results = [(int(v), n, t) for v, n, t in re.findall(r'X\((-?\d+),\s*(\w+),\s*"([^"]*)"\)', codes)]
    control = strip_comments(open(vtoken_header).read())
    vt_functions = {
        name: (" ".join(result.replace("*", " *").split()), parameters(args))
        for result, name, args in re.findall(
            r"^\s*((?:const\s+)?[A-Za-z_0-9]+\s*\*?)\s*VT_API\s+(Vt\w+)\((.*?)\);", control, flags=re.S | re.M
        )
    }
    vt_results = {n: int(v) for v, n in re.findall(r"X\((-?\d+),\s*(VT_\w+),", open(vtoken_header).read())}
    for name, value in re.findall(r"#define\s+(VT_PIN_\w+|VT_WRITES_\w+)\s+(\d+)u?\b", control):
        vt_results[name] = int(value)
    if len(functions) != 25 or not results or not vt_functions:
        problem(f"the headers did not parse: {len(functions)} TK_ functions, {len(results)} result codes, "
                f"{len(vt_functions)} control functions")
    return functions, constants, results, vt_functions, vt_results


# --- Python ------------------------------------------------------------------

def python_type(ctype, native):
    scalars = {"int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32, "int": ctypes.c_int,
               "uint16_t": ctypes.c_uint16}
    if ctype == "QK_ReaderChangeCallback":
        return native.ReaderChangeCallback
    if ctype == "const char *":
        return ctypes.c_char_p
    if ctype == "char *":
        return POINTER(ctypes.c_char)
    if ctype in ("uint8_t *", "const uint8_t *"):
        return POINTER(ctypes.c_uint8)
    if ctype.endswith(" *") and ctype[:-2] in scalars:
        return POINTER(scalars[ctype[:-2]])
    if ctype == "void":
        return None
    return scalars.get(ctype, ctype)


def check_python(package_dir, functions, constants, results, vt_functions, vt_results):
    sys.path.insert(0, package_dir)
    import qkkeydev
    from qkkeydev import _native, _vtoken_native, vtoken

    declared = [(number, name, tuple(args)) for number, name, args in _native.FUNCTIONS]
    expected = [(number, name, tuple(python_type(t, _native) for t in args)) for number, name, args in functions]
    for want, have in zip(expected, declared):
        if want != have:
            problem(f"Python: {have[1]} (export {have[0]}) {have[2]} where the header has {want}")
    if [f[1] for f in declared] != [f[1] for f in expected]:
        problem(f"Python: the functions {[f[1] for f in declared]} differ from the header's {[f[1] for f in expected]}")
    if _native.ReaderChangeCallback._flags_ != ctypes.CFUNCTYPE(None, ctypes.c_int32)._flags_ or \
            _native.ReaderChangeCallback._argtypes_ != (ctypes.c_int32,) or _native.ReaderChangeCallback._restype_ is not None:
        problem("Python: ReaderChangeCallback is not a cdecl void(int32_t)")
    if list(qkkeydev.RESULT_CODES) != results:
        problem("Python: qkkeydev.RESULT_CODES differs from qk_result_codes.h")
    if [(int(c), c.name) for c in qkkeydev.ResultCode] != [(v, n) for v, n, _ in results]:
        problem("Python: qkkeydev.ResultCode differs from qk_result_codes.h")
    for member, name in [(qkkeydev.Access.FREE, "QK_ACCESS_FREE"), (qkkeydev.Access.SO_PIN, "QK_ACCESS_SO_PIN"),
                         (qkkeydev.Access.USER_PIN, "QK_ACCESS_USER_PIN"),
                         (qkkeydev.ReaderChange.ADDED, "QK_READERS_ADDED"),
                         (qkkeydev.ReaderChange.REMOVED, "QK_READERS_REMOVED")]:
        if int(member) != constants.get(name):
            problem(f"Python: {member!r} is not {name} = {constants.get(name)}")
    for name, result, args in _vtoken_native.FUNCTIONS:
        if name not in vt_functions:
            problem(f"Python: {name} is not in vtoken_control.h")
            continue
        want_result, want_args = vt_functions[name]
        want = (python_type(want_result, _native), tuple(python_type(t, _native) for t in want_args))
        if want != (result, tuple(args)):
            problem(f"Python: {name} is declared {result} {args} where the header has {want_result} {want_args}")
    for name in ("VT_OK", "VT_ERR_NO_TOKEN", "VT_ERR_CAPACITY", "VT_ERR_IMAGE", "VT_ERR_IO", "VT_ERR_DUPLICATE_ID",
                 "VT_PIN_USER", "VT_PIN_SO", "VT_WRITES_IMAGE", "VT_WRITES_JOURNAL"):
        if getattr(_vtoken_native, name) != vt_results.get(name):
            problem(f"Python: {name} = {getattr(_vtoken_native, name)}, the header's is {vt_results.get(name)}")
    if vtoken.Pin.USER != vt_results["VT_PIN_USER"] or vtoken.Pin.SO != vt_results["VT_PIN_SO"]:
        problem("Python: qkkeydev.vtoken.Pin differs from VT_PIN_USER, VT_PIN_SO")


# --- C# ------------------------------------------------------------------------

CS_SCALARS = {"int32_t": "System.Int32", "int": "System.Int32", "uint32_t": "System.UInt32",
              "uint16_t": "System.UInt16"}


def cs_accepts(ctype, declared):
    """Whether a C# parameter type of the dump stands for a C type."""
    plain = declared[4:] if declared.startswith("out:") else declared
    if ctype == "QK_ReaderChangeCallback":
        return declared == "QkKeyDev.NativeMethods+ReaderChangeCallback"
    if ctype in ("const char *", "const uint8_t *"):
        # Input texts and bytes; paths go as the system's text.
        return declared in ("System.Byte[]", "System.String")
    if ctype in ("char *", "uint8_t *"):
        return plain == "System.Byte[]"
    if ctype.endswith(" *") and ctype[:-2] in CS_SCALARS:
        scalar = CS_SCALARS[ctype[:-2]]
        return declared in ("out:" + scalar + "&", "out:" + scalar + "[]")
    return declared == CS_SCALARS.get(ctype)


def cs_result(ctype):
    return {"void": "System.Void", "const char *": "System.IntPtr"}.get(ctype, CS_SCALARS.get(ctype))


def check_dotnet(dump_file, source_file, functions, constants, results, vt_functions, vt_results):
    rows = [line.rstrip("\n").split(" ", 1) for line in open(dump_file) if line.strip()]
    dumped = {"function": [], "control": [], "callback": [], "result": [], "constant": {}}
    for kind, rest in rows:
        if kind == "result":
            value, name, text = rest.split(" ", 2)
            dumped["result"].append((int(value), name, text))
        elif kind == "constant":
            name, value = rest.split(" ", 1)
            dumped["constant"][name] = value
        else:
            dumped[kind].append(rest.split(" "))

    declared = dumped["function"]
    if [d[0] for d in declared] != [f[1] for f in functions]:
        problem(f"C#: NativeMethods declares {[d[0] for d in declared]}, the header {[f[1] for f in functions]}")
    by_name = {d[0]: d for d in declared}
    numbers = dict(re.findall(r"\b(TK_\w+)\([^;]*\);\s*//\s*(\d+)", open(source_file).read(), flags=re.S))
    for number, name, args in functions:
        d = by_name.get(name)
        if d is None:
            continue
        _, result, params, entry, convention, library, spelling = d
        params = params.split(",") if params != "-" else []
        if result != "System.Int32" or entry != name or convention != "Winapi" or library != "QK_KeyDev" \
                or spelling != "exact":
            problem(f"C#: {name} is {result} {entry} {convention} {library} {spelling}")
        if len(params) != len(args) or not all(cs_accepts(c, p) for c, p in zip(args, params)):
            problem(f"C#: {name}({', '.join(params)}) does not stand for ({', '.join(args)})")
        if numbers.get(name) != str(number):
            problem(f"C#: {name} carries export number {numbers.get(name)}, the header {number}")
    if dumped["callback"] != [["System.Void", "System.Int32", "Cdecl"]]:
        problem(f"C#: ReaderChangeCallback is {dumped['callback']}, not a Cdecl void(int)")
    for name, result, params, convention in dumped["control"]:
        if name not in vt_functions:
            problem(f"C#: {name} is not in vtoken_control.h")
            continue
        want_result, want_args = vt_functions[name]
        params = params.split(",") if params != "-" else []
        if result != cs_result(want_result) or convention != "Cdecl" or len(params) != len(want_args) or \
                not all(cs_accepts(c, p) for c, p in zip(want_args, params)):
            problem(f"C#: {name} is {result} ({', '.join(params)}) {convention}, "
                    f"the header {want_result} ({', '.join(want_args)})")
    if dumped["result"] != results:
        problem("C#: ResultCodes.Table differs from qk_result_codes.h")
    expected_constants = {
        "Access.Free": constants["QK_ACCESS_FREE"], "Access.SoPin": constants["QK_ACCESS_SO_PIN"],
        "Access.UserPin": constants["QK_ACCESS_USER_PIN"], "ReaderChange.Added": constants["QK_READERS_ADDED"],
        "ReaderChange.Removed": constants["QK_READERS_REMOVED"], "Pin.User": vt_results["VT_PIN_USER"],
        "Pin.So": vt_results["VT_PIN_SO"], "VT_OK": vt_results["VT_OK"],
        "VT_ERR_NO_TOKEN": vt_results["VT_ERR_NO_TOKEN"], "VT_ERR_CAPACITY": vt_results["VT_ERR_CAPACITY"],
        "VT_ERR_IMAGE": vt_results["VT_ERR_IMAGE"], "VT_ERR_IO": vt_results["VT_ERR_IO"],
        "VT_ERR_DUPLICATE_ID": vt_results["VT_ERR_DUPLICATE_ID"],
        "VT_WRITES_IMAGE": vt_results["VT_WRITES_IMAGE"], "VT_WRITES_JOURNAL": vt_results["VT_WRITES_JOURNAL"],
    }
    for name, value in expected_constants.items():
        if dumped["constant"].get(name) != str(value):
            problem(f"C#: {name} is {dumped['constant'].get(name)}, the header's {value}")


def main():
    if len(sys.argv) not in (4, 6):
        print(__doc__)
        return 2
    headers = read_headers(sys.argv[1], sys.argv[2])
    check_python(sys.argv[3], *headers)
    if len(sys.argv) == 6:
        check_dotnet(sys.argv[4], sys.argv[5], *headers)
    functions, _, results, vt_functions, _ = headers
    if problems:
        print(f"{len(problems)} mismatch(es) between the raw layers and the headers")
        return 1
    print(f"raw layers agree with the headers: {len(functions)} functions, {len(results)} result codes, "
          f"the control functions used of {len(vt_functions)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
