// DES known-answer tests: the tables of NIST SP 800-17 (Appendix B) and
// SP 800-20 (the same tests for TDEA with K1 = K2 = K3), run through single
// DES, through two-key triple DES with K1 = K2 (which reduces to single DES)
// and through the ECB hex operation.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "crypto/des_hex.h"
#include "support/hex.h"

namespace {

using qk_test::Bytes;
using qk_test::Hex;

// Columns: key, plaintext, ciphertext.
struct DesVector {
  // Sixteen hex digits, eight bytes with the parity bits included. The triple-DES test joins this
  // text to itself to make a 32-digit key, so it must hold exactly one single-DES key.
  const char *key;
  // One block as 16 hex digits. Tests either turn it into bytes with Bytes or pass the text
  // straight to a hex operation, where it is the whole ECB input or the part after an initial
  // value.
  const char *plain;
  // Written in lower case in the tables, while Hex and the hex operations give upper case.
  // Comparisons therefore go through Upper; comparing this text directly would fail on any row
  // with a letter in it.
  const char *cipher;
};

// Variable plaintext known-answer test: key 0101010101010101 (all key bits
// zero), plaintext with one bit set, walking from bit 1 to bit 64.
const DesVector kVariablePlaintext[] = {
    {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
    {"0101010101010101", "2000000000000000", "2e8653104f3834ea"},
    {"0101010101010101", "1000000000000000", "4bd388ff6cd81d4f"},
    {"0101010101010101", "0800000000000000", "20b9e767b2fb1456"},
    {"0101010101010101", "0400000000000000", "55579380d77138ef"},
    {"0101010101010101", "0200000000000000", "6cc5defaaf04512f"},
    {"0101010101010101", "0100000000000000", "0d9f279ba5d87260"},
    {"0101010101010101", "0080000000000000", "d9031b0271bd5a0a"},
    {"0101010101010101", "0040000000000000", "424250b37c3dd951"},
    {"0101010101010101", "0020000000000000", "b8061b7ecd9a21e5"},
    {"0101010101010101", "0010000000000000", "f15d0f286b65bd28"},
    {"0101010101010101", "0008000000000000", "add0cc8d6e5deba1"},
    {"0101010101010101", "0004000000000000", "e6d5f82752ad63d1"},
    {"0101010101010101", "0002000000000000", "ecbfe3bd3f591a5e"},
    {"0101010101010101", "0001000000000000", "f356834379d165cd"},
    {"0101010101010101", "0000800000000000", "2b9f982f20037fa9"},
    {"0101010101010101", "0000400000000000", "889de068a16f0be6"},
    {"0101010101010101", "0000200000000000", "e19e275d846a1298"},
    {"0101010101010101", "0000100000000000", "329a8ed523d71aec"},
    {"0101010101010101", "0000080000000000", "e7fce22557d23c97"},
    {"0101010101010101", "0000040000000000", "12a9f5817ff2d65d"},
    {"0101010101010101", "0000020000000000", "a484c3ad38dc9c19"},
    {"0101010101010101", "0000010000000000", "fbe00a8a1ef8ad72"},
    {"0101010101010101", "0000008000000000", "750d079407521363"},
    {"0101010101010101", "0000004000000000", "64feed9c724c2faf"},
    {"0101010101010101", "0000002000000000", "f02b263b328e2b60"},
    {"0101010101010101", "0000001000000000", "9d64555a9a10b852"},
    {"0101010101010101", "0000000800000000", "d106ff0bed5255d7"},
    {"0101010101010101", "0000000400000000", "e1652c6b138c64a5"},
    {"0101010101010101", "0000000200000000", "e428581186ec8f46"},
    {"0101010101010101", "0000000100000000", "aeb5f5ede22d1a36"},
    {"0101010101010101", "0000000080000000", "e943d7568aec0c5c"},
    {"0101010101010101", "0000000040000000", "df98c8276f54b04b"},
    {"0101010101010101", "0000000020000000", "b160e4680f6c696f"},
    {"0101010101010101", "0000000010000000", "fa0752b07d9c4ab8"},
    {"0101010101010101", "0000000008000000", "ca3a2b036dbc8502"},
    {"0101010101010101", "0000000004000000", "5e0905517bb59bcf"},
    {"0101010101010101", "0000000002000000", "814eeb3b91d90726"},
    {"0101010101010101", "0000000001000000", "4d49db1532919c9f"},
    {"0101010101010101", "0000000000800000", "25eb5fc3f8cf0621"},
    {"0101010101010101", "0000000000400000", "ab6a20c0620d1c6f"},
    {"0101010101010101", "0000000000200000", "79e90dbc98f92cca"},
    {"0101010101010101", "0000000000100000", "866ecedd8072bb0e"},
    {"0101010101010101", "0000000000080000", "8b54536f2f3e64a8"},
    {"0101010101010101", "0000000000040000", "ea51d3975595b86b"},
    {"0101010101010101", "0000000000020000", "caffc6ac4542de31"},
    {"0101010101010101", "0000000000010000", "8dd45a2ddf90796c"},
    {"0101010101010101", "0000000000008000", "1029d55e880ec2d0"},
    {"0101010101010101", "0000000000004000", "5d86cb23639dbea9"},
    {"0101010101010101", "0000000000002000", "1d1ca853ae7c0c5f"},
    {"0101010101010101", "0000000000001000", "ce332329248f3228"},
    {"0101010101010101", "0000000000000800", "8405d1abe24fb942"},
    {"0101010101010101", "0000000000000400", "e643d78090ca4207"},
    {"0101010101010101", "0000000000000200", "48221b9937748a23"},
    {"0101010101010101", "0000000000000100", "dd7c0bbd61fafd54"},
    {"0101010101010101", "0000000000000080", "2fbc291a570db5c4"},
    {"0101010101010101", "0000000000000040", "e07c30d7e4e26e12"},
    {"0101010101010101", "0000000000000020", "0953e2258e8e90a1"},
    {"0101010101010101", "0000000000000010", "5b711bc4ceebf2ee"},
    {"0101010101010101", "0000000000000008", "cc083f1e6d9e85f6"},
    {"0101010101010101", "0000000000000004", "d2fd8867d50d2dfe"},
    {"0101010101010101", "0000000000000002", "06e7ea22ce92708f"},
    {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
};

// Variable key known-answer test: plaintext zero, one of the 56 key bits
// set (parity bits keep odd parity).
const DesVector kVariableKey[] = {
    {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
    {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
    {"2001010101010101", "0000000000000000", "7ad16ffb79c45926"},
    {"1001010101010101", "0000000000000000", "d3746294ca6a6cf3"},
    {"0801010101010101", "0000000000000000", "809f5f873c1fd761"},
    {"0401010101010101", "0000000000000000", "c02faffec989d1fc"},
    {"0201010101010101", "0000000000000000", "4615aa1d33e72f10"},
    {"0180010101010101", "0000000000000000", "2055123350c00858"},
    {"0140010101010101", "0000000000000000", "df3b99d6577397c8"},
    {"0120010101010101", "0000000000000000", "31fe17369b5288c9"},
    {"0110010101010101", "0000000000000000", "dfdd3cc64dae1642"},
    {"0108010101010101", "0000000000000000", "178c83ce2b399d94"},
    {"0104010101010101", "0000000000000000", "50f636324a9b7f80"},
    {"0102010101010101", "0000000000000000", "a8468ee3bc18f06d"},
    {"0101800101010101", "0000000000000000", "a2dc9e92fd3cde92"},
    {"0101400101010101", "0000000000000000", "cac09f797d031287"},
    {"0101200101010101", "0000000000000000", "90ba680b22aeb525"},
    {"0101100101010101", "0000000000000000", "ce7a24f350e280b6"},
    {"0101080101010101", "0000000000000000", "882bff0aa01a0b87"},
    {"0101040101010101", "0000000000000000", "25610288924511c2"},
    {"0101020101010101", "0000000000000000", "c71516c29c75d170"},
    {"0101018001010101", "0000000000000000", "5199c29a52c9f059"},
    {"0101014001010101", "0000000000000000", "c22f0a294a71f29f"},
    {"0101012001010101", "0000000000000000", "ee371483714c02ea"},
    {"0101011001010101", "0000000000000000", "a81fbd448f9e522f"},
    {"0101010801010101", "0000000000000000", "4f644c92e192dfed"},
    {"0101010401010101", "0000000000000000", "1afa9a66a6df92ae"},
    {"0101010201010101", "0000000000000000", "b3c1cc715cb879d8"},
    {"0101010180010101", "0000000000000000", "19d032e64ab0bd8b"},
    {"0101010140010101", "0000000000000000", "3cfaa7a7dc8720dc"},
    {"0101010120010101", "0000000000000000", "b7265f7f447ac6f3"},
    {"0101010110010101", "0000000000000000", "9db73b3c0d163f54"},
    {"0101010108010101", "0000000000000000", "8181b65babf4a975"},
    {"0101010104010101", "0000000000000000", "93c9b64042eaa240"},
    {"0101010102010101", "0000000000000000", "5570530829705592"},
    {"0101010101800101", "0000000000000000", "8638809e878787a0"},
    {"0101010101400101", "0000000000000000", "41b9a79af79ac208"},
    {"0101010101200101", "0000000000000000", "7a9be42f2009a892"},
    {"0101010101100101", "0000000000000000", "29038d56ba6d2745"},
    {"0101010101080101", "0000000000000000", "5495c6abf1e5df51"},
    {"0101010101040101", "0000000000000000", "ae13dbd561488933"},
    {"0101010101020101", "0000000000000000", "024d1ffa8904e389"},
    {"0101010101018001", "0000000000000000", "d1399712f99bf02e"},
    {"0101010101014001", "0000000000000000", "14c1d7c1cffec79e"},
    {"0101010101012001", "0000000000000000", "1de5279dae3bed6f"},
    {"0101010101011001", "0000000000000000", "e941a33f85501303"},
    {"0101010101010801", "0000000000000000", "da99dbbc9a03f379"},
    {"0101010101010401", "0000000000000000", "b7fc92f91d8e92e9"},
    {"0101010101010201", "0000000000000000", "ae8e5caa3ca04e85"},
    {"0101010101010180", "0000000000000000", "9cc62df43b6eed74"},
    {"0101010101010140", "0000000000000000", "d863dbb5c59a91a0"},
    {"0101010101010120", "0000000000000000", "a1ab2190545b91d7"},
    {"0101010101010110", "0000000000000000", "0875041e64c570f7"},
    {"0101010101010108", "0000000000000000", "5a594528bebef1cc"},
    {"0101010101010104", "0000000000000000", "fcdb3291de21f0c0"},
    {"0101010101010102", "0000000000000000", "869efd7f9f265a09"},
};

// Permutation operation known-answer test: plaintext zero, keys chosen to
// exercise every bit of permutation P.
const DesVector kPermutationOperation[] = {
    {"1046913489980131", "0000000000000000", "88d55e54f54c97b4"},
    {"1007103489988020", "0000000000000000", "0c0cc00c83ea48fd"},
    {"10071034c8980120", "0000000000000000", "83bc8ef3a6570183"},
    {"1046103489988020", "0000000000000000", "df725dcad94ea2e9"},
    {"1086911519190101", "0000000000000000", "e652b53b550be8b0"},
    {"1086911519580101", "0000000000000000", "af527120c485cbb0"},
    {"5107b01519580101", "0000000000000000", "0f04ce393db926d5"},
    {"1007b01519190101", "0000000000000000", "c9f00ffc74079067"},
    {"3107915498080101", "0000000000000000", "7cfd82a593252b4e"},
    {"3107919498080101", "0000000000000000", "cb49a2f9e91363e3"},
    {"10079115b9080140", "0000000000000000", "00b588be70d23f56"},
    {"3107911598080140", "0000000000000000", "406a9a6ab43399ae"},
    {"1007d01589980101", "0000000000000000", "6cb773611dca9ada"},
    {"9107911589980101", "0000000000000000", "67fd21c17dbb5d70"},
    {"9107d01589190101", "0000000000000000", "9592cb4110430787"},
    {"1007d01598980120", "0000000000000000", "a6b7ff68a318ddd3"},
    {"1007940498190101", "0000000000000000", "4d102196c914ca16"},
    {"0107910491190401", "0000000000000000", "2dfa9f4573594965"},
    {"0107910491190101", "0000000000000000", "b46604816c0e0774"},
    {"0107940491190401", "0000000000000000", "6e7e6221a4f34e87"},
    {"19079210981a0101", "0000000000000000", "aa85e74643233199"},
    {"1007911998190801", "0000000000000000", "2e5a19db4d1962d6"},
    {"10079119981a0801", "0000000000000000", "23a866a809d30894"},
    {"1007921098190101", "0000000000000000", "d812d961f017d320"},
    {"100791159819010b", "0000000000000000", "055605816e58608f"},
    {"1004801598190101", "0000000000000000", "abd88e8b1b7716f1"},
    {"1004801598190102", "0000000000000000", "537ac95be69da1e1"},
    {"1004801598190108", "0000000000000000", "aed0f6ae3c25cdd8"},
    {"1002911498100104", "0000000000000000", "b3e35a5ee53e7b8d"},
    {"1002911598190104", "0000000000000000", "61c79c71921a2ef8"},
    {"1002911598100201", "0000000000000000", "e2f5728f0995013c"},
    {"1002911698100101", "0000000000000000", "1aeac39a61f0a464"},
};

// Substitution table known-answer test: key and plaintext pairs that drive
// every entry class of the eight S-boxes.
const DesVector kSubstitutionTable[] = {
    {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
    {"0131d9619dc1376e", "5cd54ca83def57da", "7a389d10354bd271"},
    {"07a1133e4a0b2686", "0248d43806f67172", "868ebb51cab4599a"},
    {"3849674c2602319e", "51454b582ddf440a", "7178876e01f19b2a"},
    {"04b915ba43feb5b6", "42fd443059577fa2", "af37fb421f8c4095"},
    {"0113b970fd34f2ce", "059b5e0851cf143a", "86a560f10ec6d85b"},
    {"0170f175468fb5e6", "0756d8e0774761d2", "0cd3da020021dc09"},
    {"43297fad38e373fe", "762514b829bf486a", "ea676b2cb7db2b7a"},
    {"07a7137045da2a16", "3bdd119049372802", "dfd64a815caf1a0f"},
    {"04689104c2fd3b2f", "26955f6835af609a", "5c513c9c4886c088"},
    {"37d06bb516cb7546", "164d5e404f275232", "0a2aeeae3ff4ab77"},
    {"1f08260d1ac2465e", "6b056e18759f5cca", "ef1bf03e5dfa575a"},
    {"584023641aba6176", "004bd6ef09176062", "88bf0db6d70dee56"},
    {"025816164629b007", "480d39006ee762f2", "a1f9915541020b56"},
    {"49793ebc79b3258f", "437540c8698f3cfa", "6fbf1cafcffd0556"},
    {"4fb05e1515ab73a7", "072d43a077075292", "2f22e49bab7ca1ac"},
    {"49e95d6d4ca229bf", "02fe55778117f12a", "5a6b612cc26cce4a"},
    {"018310dc409b26d6", "1d9d5c5018f728c2", "5f4c038ed12b2e41"},
    {"1c587f1c13924fef", "305532286d6f295a", "63fac0d034d9f793"},
};

// Lets one pair of nested loops walk tables of different lengths: the row type is shared, but each
// array has its own size and so its own type. It holds only pointers, so the arrays and the name
// must outlive it; here they are static arrays and string literals.
struct NamedTable {
  // Used only in the trace text, so that a failure names its table as well as its row.
  const char *name;
  // First row of a table owned elsewhere; valid indexes run from 0 to count - 1.
  const DesVector *rows;
  std::size_t count;
};

// Taking the array by reference keeps its length in the type, so N is deduced and a row added to a
// table is counted without another edit. For kSubstitutionTable N is 19. A plain pointer parameter
// would lose the length.
template <std::size_t N>
NamedTable Table(const char *name, const DesVector (&rows)[N]) {
  return NamedTable{name, rows, N};
}

// The tests that loop over this list cover 64 + 56 + 32 + 19 = 171 rows. A table added here is
// picked up by those loops, but its rows must hold for single DES in both directions, because the
// decryption test runs them backwards. The first table varies only the plaintext, the next two
// only the key, and the last one both.
const NamedTable kTables[] = {
    Table("variable plaintext", kVariablePlaintext),
    Table("variable key", kVariableKey),
    Table("permutation operation", kPermutationOperation),
    Table("substitution table", kSubstitutionTable),
};

// Works on its own copy of the plaintext, since DesEncryptBlock overwrites the block it is given.
// The table row stays as it is and can be used again by the other tests.
std::vector<uint8_t> Encrypt(const DesVector &v) {
  std::vector<uint8_t> block = Bytes(v.plain);
  // The key vector is a temporary that lives until the end of this full expression, so its pointer
  // is good for the length of the call. Storing that pointer for a later statement would leave it
  // dangling.
  qk::DesEncryptBlock(block.data(), Bytes(v.key).data());
  return block;
}

TEST(DesKnownAnswer, EncryptionGivesThePublishedCiphertext) {
  for (const NamedTable &t : kTables) {
    for (std::size_t i = 0; i < t.count; ++i) {
      // The trace belongs to one pass of the loop and goes away with it, so it must stand inside
      // the loop body. The index counts from 0: "variable key #0" is the row with key
      // 8001010101010101.
      SCOPED_TRACE(std::string(t.name) + " #" + std::to_string(i) + " key " + t.rows[i].key);
      // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The pattern of
      // failing rows helps to find the cause: a wrong S-box entry and a wrong permutation entry
      // upset different sets of rows.
      EXPECT_EQ(Hex(Encrypt(t.rows[i])), qk_test::Upper(t.rows[i].cipher));
    }
  }
}

// Compares with the table's plaintext instead of undoing an encryption made here. A round trip
// alone would also pass if both directions shared the same mistake, for example a wrong S-box
// entry, because the Feistel structure inverts whatever its round function computes.
TEST(DesKnownAnswer, DecryptionGivesThePublishedPlaintext) {
  for (const NamedTable &t : kTables) {
    for (std::size_t i = 0; i < t.count; ++i) {
      SCOPED_TRACE(std::string(t.name) + " #" + std::to_string(i) + " key " + t.rows[i].key);
      std::vector<uint8_t> block = Bytes(t.rows[i].cipher);
      // Decryption is in place too, so block starts as the ciphertext and holds the plaintext
      // after the call.
      qk::DesDecryptBlock(block.data(), Bytes(t.rows[i].key).data());
      EXPECT_EQ(Hex(block), qk_test::Upper(t.rows[i].plain));
    }
  }
}

// Inverse permutation known-answer test: under the all-zero key the
// variable plaintext ciphertexts encrypt back to the single-bit blocks.
TEST(DesKnownAnswer, InversePermutationTable) {
  // Works for this table alone, because its key is a DES weak key: its sixteen round keys are
  // alike, so running them in reverse order changes nothing and encryption is its own inverse. Row
  // 0 encrypts 8000000000000000 to 95f8a5e5dd31d900, and encrypting that gives 8000000000000000
  // again. The rows of the other tables would not come back this way.
  for (const DesVector &v : kVariablePlaintext) {
    SCOPED_TRACE(v.cipher);
    std::vector<uint8_t> block = Bytes(v.cipher);
    // Encrypts, although the input is a ciphertext. Calling DesDecryptBlock here would only repeat
    // the decryption test above.
    qk::DesEncryptBlock(block.data(), Bytes(v.key).data());
    EXPECT_EQ(Hex(block), qk_test::Upper(v.plain));
  }
}

// The parity bit (lowest bit of each key byte) takes no part.
TEST(DesKnownAnswer, ParityBitsAreIgnored) {
  // The expected ciphertext is still the one listed for the unchanged key, so a key schedule that
  // let a parity bit through would miss it.
  for (const DesVector &v : kSubstitutionTable) {
    std::vector<uint8_t> key = Bytes(v.key);
    // Flips the lowest bit of all eight bytes at once: 7ca110454a1a6e57 becomes 7da011444b1b6f56.
    // Looping by reference is needed for the change to reach the vector. The other seven bits of
    // each byte, 56 in all, stay as they were.
    for (uint8_t &b : key) b ^= 0x01;
    std::vector<uint8_t> block = Bytes(v.plain);
    qk::DesEncryptBlock(block.data(), key.data());
    EXPECT_EQ(Hex(block), qk_test::Upper(v.cipher)) << v.key;
  }
}

// SP 800-20: TDEA with equal keys is single DES; two-key triple DES with
// K1 = K2 must give the tables' ciphertexts, through the block function and
// through the ECB hex operation.
TEST(TripleDesKnownAnswer, EqualKeysReduceToSingleDes) {
  for (const NamedTable &t : kTables) {
    for (std::size_t i = 0; i < t.count; ++i) {
      const DesVector &v = t.rows[i];
      SCOPED_TRACE(std::string(t.name) + " #" + std::to_string(i) + " key " + v.key);
      // Both 8-byte halves are the same key, so the decryption in the middle cancels the first
      // encryption and only the last one counts: E(D(E(P))) = E(P). That also means this test
      // cannot notice the halves being swapped; ComposesSingleDesPasses uses different keys for
      // that.
      std::vector<uint8_t> key = Bytes(std::string(v.key) + v.key);
      std::vector<uint8_t> block = Bytes(v.plain);
      qk::TripleDesEncryptBlock(block.data(), key.data());
      EXPECT_EQ(Hex(block), qk_test::Upper(v.cipher));

      // One block of output is 16 digits, plus the closing NUL.
      char out[17];
      const std::string keyText = std::string(v.key) + v.key;
      // ASSERT, because a refused call leaves out untouched, and here it has not been initialised;
      // going on would compare garbage. The price is that one refusal ends the test for the
      // remaining rows as well.
      ASSERT_EQ(qk::TripleDesEncryptHex(v.plain, keyText.c_str(), qk::kModeEcb, out), qk::kHexOk);
      // Upper returns a std::string, so this compares the characters and not the address of out.
      EXPECT_EQ(out, qk_test::Upper(v.cipher));
    }
  }
}

// The hex operation reads either case and writes upper case.
TEST(DesKnownAnswer, EcbHexOperationInEitherCase) {
  for (const NamedTable &t : kTables) {
    for (std::size_t i = 0; i < t.count; ++i) {
      const DesVector &v = t.rows[i];
      SCOPED_TRACE(std::string(t.name) + " #" + std::to_string(i));
      char lower[17];
      char upper[17];
      // The tables are already in lower case, so Lower keeps this call right even if a row is
      // later typed in capitals. The second call supplies the other case for both data and key.
      ASSERT_EQ(qk::DesEncryptHex(qk_test::Lower(v.plain).c_str(), qk_test::Lower(v.key).c_str(),
                                  qk::kModeEcb, lower),
                qk::kHexOk);
      ASSERT_EQ(qk::DesEncryptHex(qk_test::Upper(v.plain).c_str(), qk_test::Upper(v.key).c_str(),
                                  qk::kModeEcb, upper),
                qk::kHexOk);
      // Pins the result to the published value; the comparison of the two outputs below would pass
      // even if both were wrong in the same way.
      EXPECT_EQ(lower, qk_test::Upper(v.cipher));
      // Both sides are char arrays, which EXPECT_EQ would compare by address, so the string form
      // is needed here.
      EXPECT_STREQ(lower, upper);
    }
  }
}

// With the initial value zero, CBC of one block is ECB of that block; with
// initial value V and block V xor P it is ECB of P. The initial value is not
// output.
TEST(DesKnownAnswer, CbcChainsFromTheInitialValue) {
  for (const DesVector &v : kSubstitutionTable) {
    SCOPED_TRACE(v.key);
    char out[17];
    // CBC input carries the initial value as its first 16 digits. Two blocks go in and one comes
    // out, which is why the 17-character buffer is enough for 32 digits of data.
    const std::string zeroIv = std::string("0000000000000000") + v.plain;
    ASSERT_EQ(qk::DesEncryptHex(zeroIv.c_str(), v.key, qk::kModeCbc, out), qk::kHexOk);
    EXPECT_EQ(out, qk_test::Upper(v.cipher));

    // A non-zero value is needed to show that the mask is applied at all: with zeros, code that
    // skipped the XOR would pass the check above.
    const std::vector<uint8_t> iv = Bytes("0123456789abcdef");
    std::vector<uint8_t> masked = Bytes(v.plain);
    // For row 0, 01a1d6d039776742 xor 0123456789abcdef gives 008293b7b0dcaaad. The operation
    // applies the same mask again before encrypting, which restores the plaintext, so the table's
    // ciphertext is expected.
    for (int i = 0; i < 8; ++i) masked[i] ^= iv[i];
    const std::string chained = Hex(iv) + Hex(masked);
    ASSERT_EQ(qk::DesEncryptHex(chained.c_str(), v.key, qk::kModeCbc, out), qk::kHexOk);
    EXPECT_EQ(out, qk_test::Upper(v.cipher));
  }
}

// Several ECB blocks are encrypted independently and output in order; in
// CBC each ciphertext becomes the next chaining value.
TEST(DesKnownAnswer, BlocksFollowInOrder) {
  // Only the plaintext of the second row is used. Its listed ciphertext belongs to its own key,
  // not to the key of the first row, so it cannot serve as the expected second block.
  const DesVector &a = kSubstitutionTable[0];
  const DesVector &b = kSubstitutionTable[1];
  const std::string key = a.key;
  std::vector<uint8_t> second = Bytes(b.plain);
  // Computes the missing expectation with the block function, which the table tests check on its
  // own. Both halves of this test use the result.
  qk::DesEncryptBlock(second.data(), Bytes(key).data());

  // Room for two output blocks, 32 digits, and the NUL. The CBC call below fits as well: it takes
  // three blocks but does not write out the initial value.
  char out[33];
  const std::string ecb = std::string(a.plain) + b.plain;
  ASSERT_EQ(qk::DesEncryptHex(ecb.c_str(), key.c_str(), qk::kModeEcb, out), qk::kHexOk);
  // The second half equals that block encrypted alone, so nothing has carried over from the first
  // block.
  EXPECT_EQ(out, qk_test::Upper(a.cipher) + Hex(second));

  // CBC: block 2 is masked with ciphertext 1, so feeding cipher1 xor P2
  // encrypts P2.
  std::vector<uint8_t> masked = Bytes(b.plain);
  // Takes the first ciphertext from the table, not from the ECB output above, so the CBC half does
  // not depend on an earlier result being right.
  const std::vector<uint8_t> c1 = Bytes(a.cipher);
  for (int i = 0; i < 8; ++i) masked[i] ^= c1[i];
  // The order is initial value, first block, masked second block. The first gives E(0 xor P1) =
  // C1, the second E(C1 xor C1 xor P2) = E(P2). The expected text is therefore the same as for
  // ECB, though the data differ. Chaining with the plaintext or with the initial value again would
  // spoil the second half.
  const std::string cbc = std::string("0000000000000000") + a.plain + Hex(masked);
  ASSERT_EQ(qk::DesEncryptHex(cbc.c_str(), key.c_str(), qk::kModeCbc, out), qk::kHexOk);
  EXPECT_EQ(out, qk_test::Upper(a.cipher) + Hex(second));
}

// Triple DES is E K1 (D K2 (E K1 (P))): checked against the single-DES
// block functions, which the tables above pin down.
TEST(TripleDesKnownAnswer, ComposesSingleDesPasses) {
  // Pairs neighbouring rows to get two different keys: 19 rows give 18 pairs, from (0, 1) to (17,
  // 18). Writing the bound as i + 1 keeps the read of the next row inside the table.
  for (std::size_t i = 0; i + 1 < std::size(kSubstitutionTable); ++i) {
    const std::vector<uint8_t> k1 = Bytes(kSubstitutionTable[i].key);
    const std::vector<uint8_t> k2 = Bytes(kSubstitutionTable[i + 1].key);
    std::vector<uint8_t> expected = Bytes(kSubstitutionTable[i].plain);
    // After this first pass expected holds the ciphertext listed for row i. The next two calls
    // carry on in the same buffer, so their order is the composition itself and must not change.
    qk::DesEncryptBlock(expected.data(), k1.data());
    qk::DesDecryptBlock(expected.data(), k2.data());
    qk::DesEncryptBlock(expected.data(), k1.data());

    std::vector<uint8_t> key = k1;
    // K1 fills bytes 0 to 7 and K2 bytes 8 to 15. With the halves the other way round the result
    // would be D with K1 between two passes of K2, and the comparison would fail.
    key.insert(key.end(), k2.begin(), k2.end());
    std::vector<uint8_t> block = Bytes(kSubstitutionTable[i].plain);
    qk::TripleDesEncryptBlock(block.data(), key.data());
    EXPECT_EQ(Hex(block), Hex(expected)) << i;
  }
}

// A schedule runs any number of blocks, and the block may be the caller's
// only copy: encryption happens in place.
TEST(DesSchedule, OneScheduleManyBlocksAndWipe) {
  // One key serves for the plaintexts of all 19 rows, so the ciphertext column applies only to row
  // 2. The expected values are computed with DesEncryptBlock instead.
  const std::vector<uint8_t> key = Bytes(kSubstitutionTable[2].key);
  qk::DesKeySchedule enc;
  qk::DesKeySchedule dec;
  // Direction is settled when the keys are scheduled, and DesRunBlock takes none. Going both ways
  // with one key therefore needs two schedules.
  qk::DesScheduleKeys(&enc, key.data(), qk::DesDirection::kEncrypt);
  qk::DesScheduleKeys(&dec, key.data(), qk::DesDirection::kDecrypt);
  for (const DesVector &v : kSubstitutionTable) {
    std::vector<uint8_t> block = Bytes(v.plain);
    // The copy has to be made before either call, since both encrypt in place and would otherwise
    // start from different data.
    std::vector<uint8_t> expected = block;
    qk::DesEncryptBlock(expected.data(), key.data());
    // Both schedules are reused from row to row without being rebuilt. A run that changed its
    // schedule would show up as a mismatch in a later row.
    qk::DesRunBlock(enc, block.data());
    EXPECT_EQ(Hex(block), Hex(expected));
    // Continues on the block just encrypted, so the next check is a full round trip back to the
    // row's plaintext.
    qk::DesRunBlock(dec, block.data());
    EXPECT_EQ(Hex(block), qk_test::Upper(v.plain));
  }
  // Must come after the loop: from here on enc can no longer encrypt until keys are scheduled into
  // it again.
  qk::DesWipeSchedule(&enc);
  for (uint32_t word : enc.subkeys) EXPECT_EQ(word, 0u);
  // The pass count is checked apart from the subkeys, because the block check below relies on it:
  // a schedule with cleared subkeys but passes left would still have rounds to run.
  EXPECT_EQ(enc.passes, 0);
  // A wiped schedule has no passes and leaves blocks alone.
  std::vector<uint8_t> block = Bytes("0123456789abcdef");
  qk::DesRunBlock(enc, block.data());
  // The expected text is the input itself in upper case, as Hex writes it.
  EXPECT_EQ(Hex(block), "0123456789ABCDEF");
}

}  // namespace
