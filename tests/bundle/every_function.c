/*
 * every_function: a client of the bundle that calls each of the 25
 * functions, through the bundle's header, import library and result names
 * only, on the default token of a fresh image folder of the virtual token,
 * and prints each call's result and outputs one a line. The output is the same for
 * every width and toolchain (every_function.txt); the bundle test compares.
 */
#include <stdio.h>
#include <string.h>

#include "qk_keydev.h"
#include "result_name.h" /* the bundle's examples/common */

static void Show(const char *call, int32_t code) { printf("%s: %s\n", call, QkResultName(code)); }

static void QK_CALLBACK OnReaderChange(int32_t change) { (void)change; }

int main(void) {
  int32_t slots[4] = {-1, -1, -1, -1};
  int32_t count = -1;
  Show("TK_EnumDevice", TK_EnumDevice(slots, &count));
  printf("  count %d, first slot %d\n", (int)count, (int)slots[0]);

  uint32_t id = 0;
  Show("TK_ConnectDev(0)", TK_ConnectDev(0, &id));
  printf("  DeviceId 0x%08X\n", (unsigned)id);
  uint32_t none = 7;
  Show("TK_ConnectDev(1)", TK_ConnectDev(1, &none));
  printf("  DeviceId %u\n", (unsigned)none);

  char serial[9] = {0};
  Show("TK_GetSerial", TK_GetSerial(id, serial));
  printf("  %s\n", serial);
  uint32_t total = 0, free = 0;
  Show("TK_GetTotalSize", TK_GetTotalSize(id, &total));
  Show("TK_GetFreeSize", TK_GetFreeSize(id, &free));
  printf("  total %u, free %u\n", (unsigned)total, (unsigned)free);
  Show("TK_CheckStructure", TK_CheckStructure(id));
  int32_t first = -1, second = -1;
  Show("TK_GetPinInfo(0)", TK_GetPinInfo(id, 0, &first));
  Show("TK_GetPinInfo(1)", TK_GetPinInfo(id, 1, &second));
  printf("  %d %d\n", (int)first, (int)second);

  Show("TK_VerifyUserPin(wrong)", TK_VerifyUserPin(id, "000000"));
  Show("TK_ChangeUserPin", TK_ChangeUserPin(id, "123456", "654321"));
  Show("TK_ReWriteUserPin", TK_ReWriteUserPin(id, "12345678", "123456"));
  Show("TK_VerifyUserPin", TK_VerifyUserPin(id, "123456"));
  Show("TK_ChangeSOPin", TK_ChangeSOPin(id, "12345678", "87654321"));
  Show("TK_VerifySOPin", TK_VerifySOPin(id, "87654321"));

  /* Read under the user PIN, written under the SO PIN, deleted freely. */
  Show("TK_CreateFile", TK_CreateFile(id, 0x0321, QK_ACCESS_FREE, QK_ACCESS_USER_PIN, QK_ACCESS_SO_PIN, 300));
  uint8_t data[300];
  for (int i = 0; i < 300; ++i) data[i] = (uint8_t)(i * 7 + 1);
  Show("TK_WriteFile", TK_WriteFile(id, 0x0321, data, 300));
  int32_t length = 0;
  uint8_t back[428] = {0};
  Show("TK_ReadFile(length)", TK_ReadFile(id, 0x0321, NULL, &length));
  Show("TK_ReadFile", TK_ReadFile(id, 0x0321, back, &length));
  printf("  %d bytes, %s\n", (int)length, memcmp(back, data, sizeof data) == 0 ? "as written" : "DIFFERENT");
  int32_t exists = -1;
  Show("TK_HasFileExist", TK_HasFileExist(id, 0x0321, &exists));
  printf("  exists %d\n", (int)exists);
  Show("TK_DeleteFile", TK_DeleteFile(id, 0x0321));
  Show("TK_HasFileExist(deleted)", TK_HasFileExist(id, 0x0321, &exists));
  printf("  exists %d\n", (int)exists);

  /* The default token holds no certificates: the walk publishes none. */
  Show("TK_RegAllCertToIE", TK_RegAllCertToIE(id));
  Show("TK_RegCertToIE", TK_RegCertToIE(id, "Nobody"));
  Show("TK_UnRegCertFromIE", TK_UnRegCertFromIE(id, "Nobody"));
  Show("TK_UnRegAllCertFromIE", TK_UnRegAllCertFromIE(id));
  Show("TK_ClearSecureState", TK_ClearSecureState());
  Show("TK_WaiteForChange", TK_WaiteForChange(OnReaderChange));

  Show("TK_Erase", TK_Erase(id));
  Show("TK_GetFreeSize", TK_GetFreeSize(id, &free));
  printf("  free %u\n", (unsigned)free);
  Show("TK_ChangeSOPin(back)", TK_ChangeSOPin(id, "87654321", "12345678"));
  Show("TK_DisconnectDev", TK_DisconnectDev(id));
  Show("TK_DisconnectDev(0)", TK_DisconnectDev(0));
  Show("TK_GetSerial(absent)", TK_GetSerial(0x0BADF00D, serial));
  return 0;
}
