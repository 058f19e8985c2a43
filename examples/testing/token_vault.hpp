// token_vault: the application this example tests. It keeps one small
// record (settings, a key, whatever the application needs) on the user's
// token, behind the user PIN, and publishes the token's certificates for
// the user's mail program.
//
// What makes it worth testing on the virtual token: a token can be pulled
// out in the middle of any call, and a card command can fail at any point.
// The vault keeps its record in two copies, each with a generation and a
// checksum, and a store overwrites the older copy only: whatever a store
// is cut short by, the next load finds the record as it was before the
// store or as the store wrote it, never a mix. The tests check exactly
// that, at every card command of a store.
#ifndef TOKEN_VAULT_HPP
#define TOKEN_VAULT_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace vault {

enum class Status {
  kOk,
  kNoToken,       // no token in that slot
  kTokenRemoved,  // the token went away during the call
  kWrongPin,      // refused: wrong, or blocked (the library tells neither apart)
  kLocked,        // the record needs the user PIN: Unlock first
  kNothingStored, // no record on this token yet
  kFailed,        // the token refused for another reason
};
const char *StatusName(Status status);

class TokenVault {
 public:
  // The largest record a vault keeps.
  static constexpr uint32_t kMaxRecord = 256;

  // Connects to the token in a slot.
  Status Open(int32_t slot);
  uint32_t deviceId() const { return deviceId_; }
  // The token's serial number as TK_GetSerial gives it (8 hex digits).
  std::string Serial() const;

  // Proves the user PIN for this process. Ends with the PIN wiped.
  Status Unlock(std::string pin);
  // Sets a new user PIN with the SO PIN, which also unblocks a blocked one.
  Status ResetPin(std::string soPin, std::string newPin);
  // Forgets the PINs proven in this process (every token).
  void Lock();

  // Stores the record (at most kMaxRecord bytes), needs Unlock.
  Status Store(const std::vector<uint8_t> &record);
  // The newest whole copy of the record, needs Unlock.
  Status Load(std::vector<uint8_t> &record);

  // Publishes the certificates of the token's key containers into the
  // user's "MY" store, and withdraws them again.
  Status PublishCertificates();
  Status WithdrawCertificates();

 private:
  struct Copy {
    bool whole = false;
    uint32_t generation = 0;
    std::vector<uint8_t> record;
  };
  Status ReadCopy(uint32_t fileId, Copy &copy);
  Status EnsureFiles();
  // A failure's status: the token gone, or what the call's code says.
  Status Judge(int32_t code);

  uint32_t deviceId_ = 0;
};

}  // namespace vault

#endif
