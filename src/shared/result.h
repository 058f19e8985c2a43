// The one result of every internal operation below the exports, shared by
// every layer (src/shared sits below all of them and holds nothing else). An
// export turns it into its ResultCode in one place (frame/result_codes.h);
// nothing below the exports deals in ResultCodes.
#ifndef QK_SHARED_RESULT_H
#define QK_SHARED_RESULT_H

#include <cstdint>

namespace qk {

enum class Outcome : uint8_t {
  kSuccess,
  kRefused,      // the card refused a PIN or key: wrong, with Result::triesLeft tries left
  kBlocked,      // the card refused a PIN or key because it is blocked
  kFailed,       // a card command or platform call failed, or the token sent what cannot be used
  kNoDevice,     // no token reports the DeviceId
  kNotFound,     // the file store holds no such file (or, for its free size, no readable directory); a
                 // selection the card answered "file not found"
  kExists,       // the card refused to create a file whose FID the DF holds already
  kPinRequired,  // the file asks for a PIN that was not verified in this process; nothing was sent
};

struct Result {
  Outcome outcome;
  int32_t triesLeft;  // with kRefused the x of the card's 0x63Cx (0 when none are left), else 0

  constexpr bool ok() const { return outcome == Outcome::kSuccess; }
  // The card turned the PIN or key itself down, as opposed to a failed command.
  constexpr bool RefusedByCard() const { return outcome == Outcome::kRefused || outcome == Outcome::kBlocked; }
  constexpr bool operator==(const Result &other) const {
    return outcome == other.outcome && triesLeft == other.triesLeft;
  }
  constexpr bool operator!=(const Result &other) const { return !(*this == other); }
};

constexpr Result Success() { return {Outcome::kSuccess, 0}; }
constexpr Result Refused(int32_t triesLeft) { return {Outcome::kRefused, triesLeft}; }
constexpr Result Blocked() { return {Outcome::kBlocked, 0}; }
constexpr Result Failed() { return {Outcome::kFailed, 0}; }
constexpr Result NoDevice() { return {Outcome::kNoDevice, 0}; }
constexpr Result NotFound() { return {Outcome::kNotFound, 0}; }
constexpr Result Exists() { return {Outcome::kExists, 0}; }
constexpr Result PinRequired() { return {Outcome::kPinRequired, 0}; }

// "kSuccess", "kRefused", ...: for messages and test output.
constexpr const char *OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess: return "kSuccess";
    case Outcome::kRefused: return "kRefused";
    case Outcome::kBlocked: return "kBlocked";
    case Outcome::kFailed: return "kFailed";
    case Outcome::kNoDevice: return "kNoDevice";
    case Outcome::kNotFound: return "kNotFound";
    case Outcome::kExists: return "kExists";
    case Outcome::kPinRequired: return "kPinRequired";
  }
  return "unknown";
}

}  // namespace qk

#endif
