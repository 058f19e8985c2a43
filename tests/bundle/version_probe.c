/* Prints the version resource of each file named, as Windows reads it:
 *   <file> fixed <file version> <product version>
 *   <file> <FileDescription|FileVersion|...> <value>
 * Exits 1 when a file has no version resource. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static const char *const kStrings[] = {"FileDescription", "FileVersion", "InternalName",
                                       "OriginalFilename", "ProductName", "ProductVersion"};

/* Returns 1 once the version data is loaded, even if single values are absent from it, and 0 when
   there is none or loading fails. */
static int PrintVersion(const char *file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) {
    printf("%s none\n", file);
    return 0;
  }
  void *info = malloc(size);
  if (info == NULL || !GetFileVersionInfoA(file, 0, size, info)) {
    /* Reached with info null too, which free accepts. */
    free(info);
    printf("%s unreadable\n", file);
    return 0;
  }
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT length = 0;
  /* The pointers VerQueryValueA gives lie inside info, so it is freed only after the last print. */
  if (VerQueryValueA(info, "\\", (void **)&fixed, &length) && length >= sizeof *fixed) {
    /* Each DWORD packs two 16-bit parts, high one first: 0x00010002 and 0x00030004 print as
       1.2.3.4. */
    printf("%s fixed %lu.%lu.%lu.%lu %lu.%lu.%lu.%lu\n", file, (unsigned long)HIWORD(fixed->dwFileVersionMS),
           (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
           (unsigned long)LOWORD(fixed->dwFileVersionLS), (unsigned long)HIWORD(fixed->dwProductVersionMS),
           (unsigned long)LOWORD(fixed->dwProductVersionMS), (unsigned long)HIWORD(fixed->dwProductVersionLS),
           (unsigned long)LOWORD(fixed->dwProductVersionLS));
  }
  for (size_t i = 0; i < sizeof kStrings / sizeof kStrings[0]; ++i) {
    char path[96];
    /* 0409 is US English and 04B0 code page 1200 (Unicode); strings stored only under another
       translation are not found. */
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", kStrings[i]);
    char *value = NULL;
    if (VerQueryValueA(info, path, (void **)&value, &length) && length > 0) printf("%s %s %s\n", file, kStrings[i], value);
  }
  free(info);
  return 1;
}

int main(int argc, char **argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    /* A failing file does not stop the loop, so the files after it are still printed. */
    if (!PrintVersion(argv[i])) status = 1;
  }
  return status;
}
