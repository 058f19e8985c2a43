/* A test program in C built from the bundle alone: it links the virtual
 * token's control interface through its import library (libvtoken_control
 * .dll.a, or vtoken_control.lib for the Microsoft ABI, where it is built
 * with QK_NO_CRT: no C runtime, only the import libraries) beside the
 * library's own, and drives the library's token from its own process. Its
 * image folder is QK_VTOKEN_DIR. Exits with 0 when every step went as the
 * headers say, else with the bit of each step that did not. */
#include "qk_keydev.h"
#include "vtoken_control.h"

#ifdef QK_NO_CRT
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
#endif

static int SameText(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

static unsigned int Run(void) {
  unsigned int failed = 0;
  uint32_t id = 0;
  uint8_t serial[4] = {0};
  char text[9] = {0};
  static const char kDigits[] = "0123456789ABCDEF";
  int i;

  /* A fresh folder whose token has an identity of its own. */
  if (VtResetFolder(1) != VT_OK || VtSetUniqueIdentities(1) != VT_OK) failed |= 1;
  if (TK_ConnectDev(0, &id) != QK_OK || id == 0 || id == 0x20250001u) failed |= 2;
  /* The library reads the serial the control interface set. */
  if (VtGetSerial(0, serial) != VT_OK || TK_GetSerial(id, text) != QK_OK) failed |= 4;
  for (i = 0; i < 4; ++i)
    if (text[2 * i] != kDigits[serial[i] >> 4] || text[2 * i + 1] != kDigits[serial[i] & 15]) failed |= 4;
  /* Pulled, the token is gone for the library; plugged back, it is there. */
  if (VtPullToken(0) != VT_OK || TK_GetSerial(id, text) != QK_E_NO_DEVICE) failed |= 8;
  if (VtPlugBackToken(0, 0) != VT_OK || TK_GetSerial(id, text) != QK_OK) failed |= 8;
  /* A fault at the first card command fails the next call, and only it. */
  VtClearFaults();
  if (VtFailCommand(1, 0x6581) != VT_OK || TK_GetSerial(id, text) == QK_OK || VtCommandCount() == 0) failed |= 16;
  VtClearFaults();
  if (TK_GetSerial(id, text) != QK_OK || VtOpenHandleCount() != 0) failed |= 16;
  /* The results' names and texts from the table. */
  if (!SameText(VtResultName(VT_ERR_NO_TOKEN), "VT_ERR_NO_TOKEN") ||
      !SameText(VtResultText(VT_ERR_NO_TOKEN), "no token in that slot"))
    failed |= 32;
  return failed;
}

#ifdef QK_NO_CRT
void __stdcall QkEntry(void) { ExitProcess(Run()); }
#else
int main(void) { return (int)Run(); }
#endif
