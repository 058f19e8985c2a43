// Commands the card takes as a whole APDU through CosTransmit, found by
// their CLA and INS bytes. Each entry is one command of the card.
#ifndef VTOKEN_APDU_COMMANDS_H
#define VTOKEN_APDU_COMMANDS_H

#include <cstddef>
#include <cstdint>

#include "card/command_runner.h"

namespace vt {

struct Apdu {
  uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
  const uint8_t *data = nullptr;  // Lc bytes
  size_t lc = 0;
  bool hasLe = false;
  uint8_t le = 0;
};

constexpr size_t kApduResponseMax = 112;  // the caller's buffer holds at least this

using ApduBody = Answer (*)(CommandContext &c, const Apdu &apdu, uint8_t *response);

struct ApduCommand {
  uint8_t cla;
  uint8_t ins;
  ApduBody run;
};

// The commands (one file each).
Answer ReloadUserPin(CommandContext &c, const Apdu &apdu, uint8_t *response);  // pin_reload.cpp
Answer WriteSoKey(CommandContext &c, const Apdu &apdu, uint8_t *response);     // key_write.cpp

// Splits a command into header, Lc data and Le (cases 1 to 4, short form).
bool ParseApdu(const uint8_t *command, size_t length, Apdu &apdu);
// The command for a CLA/INS, or null (answered 6D00, or 6E00 for a known
// INS under another CLA).
const ApduCommand *FindApduCommand(uint8_t cla, uint8_t ins, bool &insKnown);

}  // namespace vt

#endif
