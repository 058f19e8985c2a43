// Pemoex.dll, bound by export number (imports/Pemoex.def).
#include "platform/authoriser.h"

namespace qk {
namespace {
const AuthoriserLibrary kPemoex = {&::PemoAuthenticate};
}  // namespace

const AuthoriserLibrary &Authoriser() { return kPemoex; }

}  // namespace qk
