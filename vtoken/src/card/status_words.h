// The status words the virtual card answers, as ISO 7816 cards give them.
#ifndef VTOKEN_STATUS_WORDS_H
#define VTOKEN_STATUS_WORDS_H

#include <cstdint>

namespace vt {

constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwWrongLength = 0x6700;           // Lc or count not allowed
constexpr uint16_t kSwSecurityNotSatisfied = 0x6982;  // no PemoAuthenticate right
constexpr uint16_t kSwNoCurrentEf = 0x6986;           // command not allowed: no EF selected
constexpr uint16_t kSwWrongProof = 0x63C0;            // | tries left (0 to 15): PIN or MAC wrong
constexpr uint16_t kSwProofBlocked = 0x6983;          // authentication method blocked
constexpr uint16_t kSwNoChallenge = 0x6985;           // conditions of use: no fresh challenge
constexpr uint16_t kSwNoSecretRecord = 0x6A88;        // referenced data (PIN, key) not found
constexpr uint16_t kSwWrongData = 0x6A80;             // reserved FID in the create data
constexpr uint16_t kSwFileNotFound = 0x6A82;
constexpr uint16_t kSwNotEnoughMemory = 0x6A84;
constexpr uint16_t kSwWrongP1P2 = 0x6A86;             // also: unknown create kind
constexpr uint16_t kSwFileExists = 0x6A89;
constexpr uint16_t kSwOutsideFile = 0x6B00;           // offset or range outside the EF
constexpr uint16_t kSwInsNotSupported = 0x6D00;
constexpr uint16_t kSwClaNotSupported = 0x6E00;
constexpr uint16_t kSwMemoryFailure = 0x6581;         // the change cannot be kept (the image folder); nothing changed
constexpr uint16_t kSwNoPreciseDiagnosis = 0x6F00;    // reader library failures

// Negative results: the command did not complete and set no status word.
constexpr int32_t kResultInvalidHandle = -1;   // never opened, closed, or garbage
constexpr int32_t kResultBadArgument = -2;     // a null pointer where the card needs data
constexpr int32_t kResultCardRemoved = -3;     // the token left its slot since CosOpen
constexpr int32_t kResultImageRefused = -4;    // the token image is malformed
constexpr int32_t kResultFolderError = -5;     // the image folder cannot be read or written
constexpr int32_t kResultBusy = -6;            // another handle kept the token for longer than the wait

}  // namespace vt

#endif
