/*
 * token_files: the QK_KeyDev functions an application needs first.
 *
 * Lists the tokens, connects to the first one, shows its serial number,
 * verifies the user PIN read from the terminal, then creates a file that
 * asks for the user PIN, writes a text into it and reads it back. Every
 * result is checked and printed by name. On every way out after connecting,
 * TK_DisconnectDev withdraws the PIN proof that the library keeps for the
 * process.
 *
 * Exit status: 0 done, 1 a function failed, 2 no token or no PIN.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qk_keydev.h"
#include "read_pin.h"
#include "result_name.h"

enum { kExampleFileId = 0x0101, kExampleFileSize = 64 };

/* Prints what a call gave; true for QK_OK. */
static int Reported(const char *function, int32_t code) {
  printf("%s: %s (%d)\n", function, QkResultName(code), (int)code);
  return code == QK_OK;
}

/* Lists the slots that hold a token; the first one's slot in *first. */
static int FindToken(int32_t *first) {
  int32_t slots[4] = {0};
  int32_t count = 0;
  if (!Reported("TK_EnumDevice", TK_EnumDevice(slots, &count))) return 0;
  printf("tokens: %d\n", (int)count);
  for (int32_t i = 0; i < count; ++i) printf("  slot %d\n", (int)slots[i]);
  if (count == 0) return 0;
  *first = slots[0];
  return 1;
}

/* Writes text into the example's file and reads it back, the length first. */
static int WriteAndReadBack(uint32_t deviceId, const char *text) {
  /* An existing file answers QK_OK too, and keeps its size and conditions. */
  if (!Reported("TK_CreateFile", TK_CreateFile(deviceId, kExampleFileId, QK_ACCESS_USER_PIN, QK_ACCESS_USER_PIN,
                                               QK_ACCESS_USER_PIN, kExampleFileSize)))
    return 0;
  const int32_t length = (int32_t)strlen(text);
  if (!Reported("TK_WriteFile", TK_WriteFile(deviceId, kExampleFileId, (const uint8_t *)text, length))) return 0;

  /* The function is not told the buffer's size: ask for the length, then
   * read into a buffer of that length. Only this program writes the file,
   * so the length cannot grow between the two calls. */
  int32_t stored = 0;
  if (!Reported("TK_ReadFile (length)", TK_ReadFile(deviceId, kExampleFileId, NULL, &stored))) return 0;
  uint8_t *content = malloc((size_t)stored + 1);
  if (content == NULL) return 0;
  int32_t got = 0;
  const int ok = Reported("TK_ReadFile", TK_ReadFile(deviceId, kExampleFileId, content, &got));
  if (ok) {
    content[got] = 0;
    printf("file 0x%04X holds %d bytes: %s\n", (unsigned)kExampleFileId, (int)got, (const char *)content);
  }
  free(content);
  return ok;
}

int main(void) {
  int32_t slot = 0;
  if (!FindToken(&slot)) {
    fprintf(stderr, "token_files: no token found\n");
    return 2;
  }
  uint32_t deviceId = 0;
  if (!Reported("TK_ConnectDev", TK_ConnectDev(slot, &deviceId))) return 1;
  printf("DeviceId: 0x%08X\n", (unsigned)deviceId);

  int status = 1;
  char serial[9] = {0}; /* 8 hex digits and the NUL */
  char pin[32];
  if (!Reported("TK_GetSerial", TK_GetSerial(deviceId, serial))) goto done;
  printf("serial: %s\n", serial);

  if (QkReadPin("user PIN: ", pin, sizeof pin) != 0) {
    fprintf(stderr, "token_files: no PIN was entered\n");
    status = 2;
    goto done;
  }
  const int verified = Reported("TK_VerifyUserPin", TK_VerifyUserPin(deviceId, pin));
  QkWipe(pin, sizeof pin);
  if (!verified) goto done;

  if (WriteAndReadBack(deviceId, "written by token_files")) status = 0;

done:
  Reported("TK_DisconnectDev", TK_DisconnectDev(deviceId));
  return status;
}
