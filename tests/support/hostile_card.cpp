#include "support/hostile_card.h"

#include <cstring>
#include <vector>

#include "platform/authoriser.h"
#include "platform/card_library.h"
#include "qk_keydev.h"

namespace hostile {
namespace {

struct Script {
  std::vector<uint8_t> bytes;
  size_t cursor = 0;
  // Files are served from windows of the script; their content is whatever
  // the script holds there.
  uint8_t Next() { return bytes.empty() ? 0 : bytes[cursor++ % bytes.size()]; }
};

Script g_script;
int g_token;  // its address is the one handle
uint16_t g_currentFid = 0;
size_t g_fileBase = 0;  // where the current file's content starts in the script
size_t g_fileSize = 0;

StatusWord ScriptedStatus() {
  // Mostly success, sometimes a refusal or a PIN answer, as the script says.
  const uint8_t b = g_script.Next();
  if (b < 200) return 0x9000;
  static const StatusWord kOthers[] = {0x6A82, 0x63C2, 0x63C0, 0x6983, 0x6B00, 0x6982, 0x0000, 0x9303};
  return kOthers[b % 8];
}

int32_t QK_VENDOR_API Transmit(CardHandle, int32_t, const uint8_t *, uint8_t *resp, StatusWord *sw) {
  std::memset(resp, 0, 112);
  *sw = ScriptedStatus();
  return 0;
}
int32_t QK_VENDOR_API Reset(CardHandle, uint8_t *answer) {
  std::memset(answer, 0x3B, 64);
  return 0;
}
CardHandle QK_VENDOR_API Open(int32_t slot) { return slot == 0 ? &g_token : nullptr; }
int32_t QK_VENDOR_API Close(CardHandle) { return 0; }
int32_t QK_VENDOR_API ChangePin(CardHandle, int32_t, int32_t, const uint8_t *, StatusWord *sw) {
  *sw = ScriptedStatus();
  return 0;
}
int32_t QK_VENDOR_API CreateFile(CardHandle, int32_t, int32_t, const uint8_t *, StatusWord *sw) {
  *sw = ScriptedStatus();
  return 0;
}
int32_t QK_VENDOR_API GetFileInfo(CardHandle, uint8_t *info, StatusWord *sw) {
  for (int i = 0; i < 64; ++i) info[i] = g_script.Next();
  *sw = ScriptedStatus();
  return 0;
}
int32_t QK_VENDOR_API GetChallenge(CardHandle, int32_t length, uint8_t *out, StatusWord *sw) {
  for (int i = 0; i < length && i < 128; ++i) out[i] = g_script.Next();
  *sw = ScriptedStatus();
  return 0;
}
int32_t QK_VENDOR_API ReadBinary(CardHandle, int32_t, int32_t hi, int32_t lo, int32_t, int32_t count, uint8_t *out,
                                 StatusWord *sw) {
  const size_t offset = static_cast<size_t>(hi << 8 | lo);
  if (count < 1 || count > 128 || offset + count > g_fileSize) {
    *sw = 0x6B00;
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    out[i] = g_script.bytes.empty() ? 0 : g_script.bytes[(g_fileBase + offset + i) % g_script.bytes.size()];
  }
  *sw = 0x9000;
  return 0;
}
int32_t QK_VENDOR_API SelectFile(CardHandle, int32_t p1, int32_t, int32_t lc, const uint8_t *data, StatusWord *sw) {
  *sw = ScriptedStatus();
  if (p1 == 2 && lc == 2) {
    g_currentFid = static_cast<uint16_t>(data[0] << 8 | data[1]);
    // Each file is a window of the script with a scripted size: large enough
    // to claim any length in its first two bytes.
    g_fileBase = static_cast<size_t>(g_script.Next()) << 8 | g_script.Next();
    g_fileSize = g_currentFid == 0x0001 ? 512 : 2 + 65535;
  }
  return 0;
}
int32_t QK_VENDOR_API UpdateBinary(CardHandle, int32_t, int32_t, int32_t, int32_t, const uint8_t *, StatusWord *sw) {
  *sw = ScriptedStatus();
  return 0;
}
int32_t QK_VENDOR_API VerifyPin(CardHandle, int32_t, int32_t, const uint8_t *, StatusWord *sw) {
  *sw = ScriptedStatus();
  return 0;
}
int32_t QK_VENDOR_API GetDeviceInfo(CardHandle, uint8_t *info) {
  std::memset(info, 0, 64);
  info[9] = 1;  // DeviceId 1
  return 0;
}
int32_t QK_VENDOR_API EraseDf(CardHandle, StatusWord *sw) {
  *sw = ScriptedStatus();
  return 0;
}
int32_t QK_VENDOR_API GetSerial(CardHandle, uint8_t *serial) {
  for (int i = 0; i < 64; ++i) serial[i] = g_script.Next();
  return 0;
}
int32_t QK_VENDOR_API Authenticate(CardHandle) { return g_script.Next() < 230 ? 0 : 1; }

const qk::CardLibrary kHostileLibrary = {Transmit,   Reset,       Open,       Close,        ChangePin,
                                         CreateFile, GetFileInfo, GetChallenge, ReadBinary, SelectFile,
                                         UpdateBinary, VerifyPin, GetDeviceInfo, EraseDf,   GetSerial};
const qk::AuthoriserLibrary kHostileAuthoriser = {Authenticate};

}  // namespace

void Install(const uint8_t *data, size_t size) {
  g_script.bytes.assign(data, data + size);
  g_script.cursor = 0;
  g_currentFid = 0;
  g_fileBase = 0;
  g_fileSize = 0;
  qk::HostReplaceCardLibrary(&kHostileLibrary);
  qk::HostReplaceAuthoriser(&kHostileAuthoriser);
}

void Uninstall() {
  qk::HostReplaceCardLibrary(nullptr);
  qk::HostReplaceAuthoriser(nullptr);
}

void RunAllOperations() {
  // Prove both PINs first, so that protected files are presented too.
  TK_VerifyUserPin(1, "123456");
  TK_VerifySOPin(1, "12345678");
  std::vector<uint8_t> buffer(65536 + 16);
  int32_t length = 0;
  uint32_t size = 0;
  int32_t flag = 0;
  char serial[9];
  for (uint32_t fileId : {0u, 1u, 0x1234u, 0xFFFFu}) {
    TK_CreateFile(1, fileId, 0, 0, 0, 100);
    TK_WriteFile(1, fileId, buffer.data(), 300);
    length = 0;
    TK_ReadFile(1, fileId, nullptr, &length);
    TK_ReadFile(1, fileId, buffer.data(), &length);
    TK_HasFileExist(1, fileId, &flag);
    TK_DeleteFile(1, fileId);
  }
  TK_GetFreeSize(1, &size);
  TK_GetTotalSize(1, &size);
  TK_GetPinInfo(1, 0, &length);
  TK_GetPinInfo(1, 1, &length);
  TK_GetSerial(1, serial);
  TK_Erase(1);
  TK_CheckStructure(1);
  TK_ChangeUserPin(1, "123456", "654321");
  TK_ReWriteUserPin(1, "12345678", "123456");
  TK_ChangeSOPin(1, "12345678", "87654321");
  TK_DisconnectDev(1);
}

}  // namespace hostile
