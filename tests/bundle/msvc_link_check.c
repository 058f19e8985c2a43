/* Built for the Microsoft ABI (clang --target=i686-pc-windows-msvc, no C
 * runtime) and linked by lld-link against QK_KeyDev.lib alone: the import
 * library resolves the decorated __stdcall names as link.exe would. Exits
 * with 0 when the token in slot 0 connects and gives its serial number. */
#include "qk_keydev.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __stdcall QkEntry(void) {
  int32_t count = 0;
  uint32_t deviceId = 0;
  char serial[9] = {0};
  unsigned int status = 0;
  if (TK_EnumDevice(0, &count) != QK_OK || count < 1) status |= 1;
  if (TK_ConnectDev(0, &deviceId) != QK_OK || deviceId == 0) status |= 2;
  if (TK_GetSerial(deviceId, serial) != QK_OK || serial[0] == 0 || serial[8] != 0) status |= 4;
  if (TK_DisconnectDev(deviceId) != QK_OK) status |= 8;
  ExitProcess(status);
}
