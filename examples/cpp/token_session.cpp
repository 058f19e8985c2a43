// token_session: the C example's steps through qk::DeviceSession, a small
// RAII wrapper (device_session.hpp): connect to the first token, show its
// serial number, verify the user PIN read from the terminal, write a file
// that asks for the user PIN and read it back. Any failure ends the program
// with the function's result named; the session's destructor disconnects.
//
// Exit status: 0 done, 1 a function failed, 2 no token or no PIN.
#include <cstdio>
#include <iostream>
#include <string>

#include "device_session.hpp"
#include "read_pin.h"

namespace {

constexpr uint16_t kExampleFileId = 0x0102;
constexpr uint32_t kExampleFileSize = 64;

int Run() {
  const std::vector<int32_t> slots = qk::TokenSlots();
  std::cout << "tokens: " << slots.size() << "\n";
  if (slots.empty()) {
    std::cerr << "token_session: no token found\n";
    return 2;
  }
  qk::DeviceSession token(slots.front());
  std::printf("DeviceId: 0x%08X\n", static_cast<unsigned>(token.deviceId()));
  std::cout << "serial: " << token.Serial() << "\n";

  char pin[32];
  if (QkReadPin("user PIN: ", pin, sizeof pin) != 0) {
    std::cerr << "token_session: no PIN was entered\n";
    return 2;
  }
  try {
    token.VerifyUserPin(pin);
  } catch (...) {
    QkWipe(pin, sizeof pin);
    throw;
  }
  QkWipe(pin, sizeof pin);
  std::cout << "user PIN verified\n";

  token.CreateStoreFile(kExampleFileId, QK_ACCESS_USER_PIN, QK_ACCESS_USER_PIN, QK_ACCESS_USER_PIN, kExampleFileSize);
  const std::string text = "written by token_session";
  token.WriteStoreFile(kExampleFileId, std::vector<uint8_t>(text.begin(), text.end()));
  const std::vector<uint8_t> content = token.ReadStoreFile(kExampleFileId);
  std::printf("file 0x%04X holds %u bytes: %s\n", static_cast<unsigned>(kExampleFileId),
              static_cast<unsigned>(content.size()), std::string(content.begin(), content.end()).c_str());
  return 0;
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const qk::Error &error) {
    std::cerr << "token_session: " << error.what() << "\n";
    return 1;
  }
}
