/*
 * Counts certificates by walking "MY" and comparing the provider and container names tied to each
 * one's key, then the subject if one is given. Names are compared as UTF-16, so the provider name
 * and the serial tail are converted once before the walk. The store is closed after the walk, on
 * the one path that opened it.
 */
#include "published_certs.h"

#include <cstring>
#include <string>

#include "library_internals.h"

namespace qkey {

namespace {

constexpr int32_t kUnits = 512;  // UTF-16 units of a container or provider name

// Stops at kUnits, so a buffer filled without a terminator is not read past its end.
int32_t UnitCount(const uint16_t *text) {
  int32_t n = 0;
  while (n < kUnits && text[n] != 0) ++n;
  return n;
}

bool EndsWith(const uint16_t *text, const uint16_t *tail) {
  const int32_t n = UnitCount(text), m = UnitCount(tail);
  // With n = 10 and m = 4 this compares units 6 to 9; the length test first keeps the start from
  // falling before the text.
  return m <= n && std::memcmp(text + n - m, tail, sizeof(uint16_t) * static_cast<size_t>(m)) == 0;
}

bool Same(const uint16_t *a, const uint16_t *b) { return UnitCount(a) == UnitCount(b) && EndsWith(a, b); }

}  // namespace

int32_t CountPublished(const char *serialText, const char *subject) {
  const qk::CertStoreLibrary &store = qk::CertStoreFunctions();
  uint16_t provider[kUnits] = {};
  uint16_t tail[kUnits] = {};
  // The separator in front makes the SerialText match whole: "45" does not match a container that
  // ends in the separator and "12345".
  const std::string tailText = std::string(1, qk::kQualifiedNameSeparator) + serialText;
  // A failed conversion gives -1 too, so that 0 is left to mean a walk that matched nothing.
  if (qk::CodePage().AnsiToUtf16(qk::kTokenProviderName, provider, kUnits) == 0 ||
      qk::CodePage().AnsiToUtf16(tailText.c_str(), tail, kUnits) == 0)
    return -1;
  qk::CertStore my = store.OpenMyStore();
  if (my == nullptr) return -1;
  int32_t count = 0;
  // Each step hands the previous certificate back to get the next, so a `continue` in the body
  // still advances.
  for (qk::CertContext cert = store.EnumCertificates(my, nullptr); cert != nullptr;
       cert = store.EnumCertificates(my, cert)) {
    uint16_t container[kUnits] = {};
    uint16_t certProvider[kUnits] = {};
    if (!store.GetKeyProvNames(cert, container, kUnits, certProvider, kUnits)) continue;
    if (!Same(certProvider, provider) || !EndsWith(container, tail)) continue;
    if (subject != nullptr) {
      char name[qk::kSubjectNameSize] = {};
      if (store.GetSimpleDisplayName(cert, name, qk::kSubjectNameSize) == 0) continue;
      name[qk::kSubjectNameSize - 1] = '\0';
      if (std::strcmp(name, subject) != 0) continue;
    }
    ++count;
  }
  store.CloseStore(my);
  return count;
}

bool StoreIsInProcess() {
#if defined(_WIN32)
  return false;
#else
  return true;
#endif
}

}  // namespace qkey
