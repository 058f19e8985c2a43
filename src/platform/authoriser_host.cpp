// PemoAuthenticate of the host build: the virtual token's, linked in.
#include "platform/authoriser.h"
#include "platform/binding.h"

namespace qk {
namespace {
const AuthoriserLibrary kVirtualToken = {&::PemoAuthenticate};
HostBinding<AuthoriserLibrary> g_binding{kVirtualToken};
}  // namespace

const AuthoriserLibrary &Authoriser() { return g_binding.get(); }

void HostReplaceAuthoriser(const AuthoriserLibrary *library) { g_binding.Replace(library); }

}  // namespace qk
