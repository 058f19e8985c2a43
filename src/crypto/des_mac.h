// The ISO/IEC 9797-1 DES MACs over bytes, with no padding and no
// truncation: MAC algorithm 1 (CBC-MAC) and MAC algorithm 3 (the retail MAC
// of ANSI X9.19).
//
// The data is the initial chaining value (8 bytes, never output) followed
// by at least one 8-byte block; the caller pads the message beforehand.
// Each block is chained as V = E K1 (P xor V). Algorithm 1 outputs the last
// V; algorithm 3 outputs E K1 (D K2 (V)).
//
// Both run on the key schedules of des.h. The last block of algorithm 3,
// E K1, then D K2 and E K1, is the two-key triple-DES encryption of that
// block, and the triple-DES schedule begins with K1's pass: so one run
// serves both MACs. It chains every block under the schedule's first pass
// and then takes the result through the remaining passes: under a
// single-DES schedule (DesScheduleKeys, encrypt) it is algorithm 1, under
// the triple-DES schedule (TripleDesScheduleKeys) algorithm 3.
#ifndef QK_CRYPTO_DES_MAC_H
#define QK_CRYPTO_DES_MAC_H

#include <cstddef>
#include <cstdint>

#include "crypto/des.h"
#include "crypto/des_codes.h"

namespace qk {

constexpr int32_t kDesMacSize = 8;

// One-shot MACs of data[0..length) (initial value, then blocks) under the
// key bytes; each schedules its key once, writes the 8 MAC bytes to mac
// and wipes its schedule. Checked in this order, mac untouched on refusal:
// length not a multiple of 8 (kDesNotWholeBlocks), length below 16
// (kDesNoInitialValue). mac may be part of data.
// Algorithm 1 under the 8-byte key.
int16_t DesMac(const uint8_t *data, std::size_t length, const uint8_t key[kDesKeySize], uint8_t mac[kDesMacSize]);
// Algorithm 3 under the 16-byte key K1 K2.
int16_t RetailMac(const uint8_t *data, std::size_t length, const uint8_t key[kTripleDesKeySize],
                  uint8_t mac[kDesMacSize]);

// The same in pieces, for a message that is not at hand in one buffer:
// chain starts as the initial value; DesRunMac chains count 8-byte blocks
// into it under the schedule's first pass, as often as needed; DesFinishMac
// takes it through the remaining passes, after which chain is the MAC.
void DesRunMac(const DesKeySchedule &schedule, uint8_t chain[kDesBlockSize], const uint8_t *blocks,
               std::size_t count);
void DesFinishMac(const DesKeySchedule &schedule, uint8_t chain[kDesBlockSize]);

}  // namespace qk

#endif
