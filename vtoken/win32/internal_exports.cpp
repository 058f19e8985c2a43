// QK_CardCmd.dll side of the internal exports.
#include "vtoken_internal_exports.h"

int32_t __cdecl VtInternalPemoAuthenticate(CardHandle h) { return PemoAuthenticate(h); }

int32_t __cdecl VtInternalGetDeviceName(CardHandle h, char *name, int32_t capacity) {
  return QK_GetDeviceName(h, name, capacity);
}

void *__cdecl VtInternalGetReaderList(int32_t *readerCount, int32_t reserved) {
  return QK_GetReaderList(readerCount, reserved);
}

void __cdecl VtInternalDestroyReaderList(void *list) { QK_DestroyReaderList(list); }
