// DES (FIPS 46-3) and two-key triple DES.
//
// One naming scheme for both: a key is scheduled once into a DesKeySchedule
// (DesScheduleKeys, TripleDesScheduleKeys), then the Run functions take
// blocks through it: DesRunBlock one block, DesRunEcb and DesRunCbc whole
// blocks of bytes. Two-key triple DES is only a schedule case: the subkeys
// of K1 (encrypt), K2 (decrypt) and K1 (encrypt) one after another, run by
// the same loop with a single initial and final permutation; K1 is expanded
// once and its pass copied. A schedule holds key material; wipe it with
// DesWipeSchedule. The MACs over the same schedules are in des_mac.h.
//
// Blocks are 8 bytes; the first byte carries bits 1 to 8 of the FIPS
// numbering, most significant bit first. The lowest bit of each key byte is
// the parity bit and takes no part.
#ifndef QK_CRYPTO_DES_H
#define QK_CRYPTO_DES_H

#include <cstddef>
#include <cstdint>

namespace qk {

constexpr int32_t kDesBlockSize = 8;
constexpr int32_t kDesKeySize = 8;
constexpr int32_t kTripleDesKeySize = 16;
constexpr int32_t kDesMaxPasses = 3;

enum class DesDirection { kEncrypt, kDecrypt };

// Subkeys in the order the block loop uses them: per round two words, the
// first with the 6-bit groups 1, 3, 5, 7 of the 48-bit subkey, the second
// with groups 2, 4, 6, 8, one group in the low six bits of each byte (the
// first word then rotated left by four bits).
struct DesKeySchedule {
  uint32_t subkeys[kDesMaxPasses * 16 * 2];
  int32_t passes;  // 16-round DES passes scheduled so far: 0 to 3
};

// Starts an empty schedule.
void DesResetSchedule(DesKeySchedule *schedule);
// Appends one 16-round pass under key; a full schedule (3 passes) is left as
// it is.
void DesAppendPass(DesKeySchedule *schedule, const uint8_t key[kDesKeySize], DesDirection direction);
// A single-DES schedule: reset, then one pass.
void DesScheduleKeys(DesKeySchedule *schedule, const uint8_t key[kDesKeySize], DesDirection direction);
// The two-key triple-DES encryption schedule: K1 is key bytes 1 to 8, K2
// bytes 9 to 16; passes E(K1), D(K2), E(K1).
void TripleDesScheduleKeys(DesKeySchedule *schedule, const uint8_t key[kTripleDesKeySize]);
// Runs the block in place through every pass of the schedule. A schedule
// of no passes leaves the block as it is.
void DesRunBlock(const DesKeySchedule &schedule, uint8_t block[kDesBlockSize]);
// ECB: each of blocks 8-byte blocks of in through every pass, to out. in
// and out may be the same buffer; otherwise they must not overlap.
void DesRunEcb(const DesKeySchedule &schedule, const uint8_t *in, uint8_t *out, std::size_t blocks);
// CBC encryption of blocks 8-byte blocks of in to out: each block is XORed
// with chain before it runs, and its result becomes chain. chain holds the
// initial value on entry and the last ciphertext block on return, so a long
// message may be taken in pieces. in and out as for DesRunEcb.
void DesRunCbc(const DesKeySchedule &schedule, uint8_t chain[kDesBlockSize], const uint8_t *in, uint8_t *out,
               std::size_t blocks);
// Clears the subkeys with a wipe the compiler keeps.
void DesWipeSchedule(DesKeySchedule *schedule);

// One-block conveniences; each schedules the key, runs the block in place
// and wipes its schedule.
void DesEncryptBlock(uint8_t block[kDesBlockSize], const uint8_t key[kDesKeySize]);
void DesDecryptBlock(uint8_t block[kDesBlockSize], const uint8_t key[kDesKeySize]);
void TripleDesEncryptBlock(uint8_t block[kDesBlockSize], const uint8_t key[kTripleDesKeySize]);

}  // namespace qk

#endif
