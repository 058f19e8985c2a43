// One version of the native library with its virtual token, as a module:
// everything comes from its build tree's archives (CMakeLists.txt); this
// file only gives the module a source.
extern "C" int VtokenKeepsBenchVariant() { return 1; }
