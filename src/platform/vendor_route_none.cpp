// The route without vendor libraries, where every other route falls back.
#include <type_traits>

#include "platform/vendor_route.h"

namespace qk {
namespace {

// A vendor function with no vendor library behind it: CosOpen finds no
// token (null), and everything else, which needs a handle that no slot
// gives, reports a command that did not complete (-1); PemoAuthenticate
// refuses. (x64 has one calling convention, so the table's types are plain
// function pointers.)
template <typename Fn>
struct Absent;
template <typename Result, typename... Args>
struct Absent<Result (*)(Args...)> {
  static Result Call(Args...) {
    if constexpr (std::is_pointer_v<Result>) {
      return nullptr;
    } else {
      return -1;
    }
  }
};
template <typename Fn>
constexpr Fn kAbsent = &Absent<Fn>::Call;

const CardLibrary kNoCardLibrary = {
    kAbsent<decltype(CardLibrary::Transmit)>,     kAbsent<decltype(CardLibrary::Reset)>,
    kAbsent<decltype(CardLibrary::Open)>,         kAbsent<decltype(CardLibrary::Close)>,
    kAbsent<decltype(CardLibrary::ChangePin)>,    kAbsent<decltype(CardLibrary::CreateFile)>,
    kAbsent<decltype(CardLibrary::GetFileInfo)>,  kAbsent<decltype(CardLibrary::GetChallenge)>,
    kAbsent<decltype(CardLibrary::ReadBinary)>,   kAbsent<decltype(CardLibrary::SelectFile)>,
    kAbsent<decltype(CardLibrary::UpdateBinary)>, kAbsent<decltype(CardLibrary::VerifyPin)>,
    kAbsent<decltype(CardLibrary::GetDeviceInfo)>, kAbsent<decltype(CardLibrary::EraseDf)>,
    kAbsent<decltype(CardLibrary::GetSerial)>,
};
const AuthoriserLibrary kNoAuthoriser = {kAbsent<decltype(AuthoriserLibrary::Authenticate)>};

void *ResolveNothing(void *, const char *) { return nullptr; }
void CloseNothing() {}

const VendorRoute kNoVendorLibraries = {&kNoCardLibrary, &kNoAuthoriser, nullptr, ResolveNothing, CloseNothing, "none"};

}  // namespace

const VendorRoute &NoVendorLibraries() { return kNoVendorLibraries; }

}  // namespace qk
