#include "commands/apdu_commands.h"

namespace vt {

namespace {

// The card's APDU commands; {0, 0, nullptr} ends the table.
const ApduCommand kApduCommands[] = {
    {0x80, 0x5E, ReloadUserPin},
    {0x84, 0xD4, WriteSoKey},
    {0, 0, nullptr},
};

}  // namespace

bool ParseApdu(const uint8_t *command, size_t length, Apdu &apdu) {
  if (length < 4) return false;
  apdu = Apdu{};
  apdu.cla = command[0];
  apdu.ins = command[1];
  apdu.p1 = command[2];
  apdu.p2 = command[3];
  if (length == 4) return true;  // case 1
  if (length == 5) {             // case 2: Le only
    apdu.hasLe = true;
    apdu.le = command[4];
    return true;
  }
  size_t lc = command[4];
  if (lc == 0) return false;  // extended lengths are not spoken
  if (length != 5 + lc && length != 6 + lc) return false;
  apdu.lc = lc;
  apdu.data = command + 5;
  if (length == 6 + lc) {
    apdu.hasLe = true;
    apdu.le = command[5 + lc];
  }
  return true;
}

const ApduCommand *FindApduCommand(uint8_t cla, uint8_t ins, bool &insKnown) {
  insKnown = false;
  for (const ApduCommand *c = kApduCommands; c->run != nullptr; ++c) {
    if (c->ins != ins) continue;
    insKnown = true;
    if (c->cla == cla) return c;
  }
  return nullptr;
}

}  // namespace vt

using namespace vt;

int32_t QK_VENDOR_API CosTransmit(CardHandle h, int32_t length, const uint8_t *command, uint8_t *response,
                                  StatusWord *sw) {
  LogEntry log(VT_OP_COS_TRANSMIT, HandleValue(h));
  log.Arg(length);
  if (length > 0 && length <= 261) log.Data(command, static_cast<size_t>(length));
  return RunCardCommand(log, h, Reports::kStatusWord, sw, [&](CommandContext &c) -> Answer {
    if (command == nullptr || response == nullptr) return Failed(kResultBadArgument);
    Apdu apdu;
    if (length < 4 || length > 261 || !ParseApdu(command, static_cast<size_t>(length), apdu))
      return Sw(kSwWrongLength);
    bool insKnown = false;
    const ApduCommand *cmd = FindApduCommand(apdu.cla, apdu.ins, insKnown);
    if (cmd == nullptr) return Sw(insKnown ? kSwClaNotSupported : kSwInsNotSupported);
    return cmd->run(c, apdu, response);
  });
}
