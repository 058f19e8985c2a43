// Certificate commands: certs, register, unregister, clear-ssl.
//
// certs reads the token's container table and certificates itself (QK_KeyDev
// has no call that lists them) with the library's own card commands and
// sized-file reads, and names each certificate by its subject's simple
// display name.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <wincrypt.h>
#else
#include "certs/host_stand_ins.h"
#endif

#include "cardcmd/card_commands.h"
#include "command.h"
#include "commands.h"
#include "filestore/sized_file.h"
#include "frame/device_session.h"
#include "qk_keydev.h"
#include "qk_vendor.h"

namespace qkey {
namespace {

constexpr int32_t kCertCapacity = 3000;
constexpr int32_t kApplicationListCapacity = 340;
constexpr int32_t kApplicationInfoCapacity = 324;

// Selects the master file and then each DF of path.
bool SelectPath(CardHandle h, std::initializer_list<uint16_t> dfs) {
  if (qk::SelectMasterFile(h) != qk::kOk) return false;
  for (uint16_t df : dfs)
    if (qk::SelectChildDf(h, df) != qk::kOk) return false;
  return true;
}

// The data of a sized file of the current DF; false when it cannot be read
// or claims more than capacity bytes.
bool ReadSized(CardHandle h, uint16_t ef, int32_t capacity, std::vector<uint8_t> *data) {
  data->assign(static_cast<size_t>(capacity), 0);
  int32_t length = 0;
  if (qk::ReadSizedFile(h, ef, data->data(), capacity, &length) != qk::kOk) return false;
  data->resize(static_cast<size_t>(length));
  return true;
}

bool NonZero32(const std::vector<uint8_t> &data, size_t offset) {
  if (data.size() < offset + 4) return false;
  return (data[offset] | data[offset + 1] | data[offset + 2] | data[offset + 3]) != 0;
}

bool SubjectName(const std::vector<uint8_t> &der, std::string *name) {
#if defined(_WIN32)
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                     static_cast<DWORD>(der.size()));
  if (cert == nullptr) return false;
  char text[256] = {};
  const DWORD written = CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, sizeof text);
  CertFreeCertificateContext(cert);
  *name = text;
  return written != 0;
#else
  return qk::host::DecodeSimpleDisplayName(der.data(), static_cast<int32_t>(der.size()), name);
#endif
}

void ListCert(CardHandle h, uint16_t app, uint16_t container, bool exchange) {
  const char *kind = exchange ? "exchange" : "signature";
  std::vector<uint8_t> der;
  if (!SelectPath(h, {app, container}) || !ReadSized(h, exchange ? 0xEF01 : 0xEF02, kCertCapacity, &der)) {
    std::printf("    %-9s  unreadable\n", kind);
    return;
  }
  std::string subject;
  if (SubjectName(der, &subject))
    std::printf("    %-9s  \"%s\" (%u bytes)\n", kind, subject.c_str(), static_cast<unsigned>(der.size()));
  else
    std::printf("    %-9s  not a certificate (%u bytes)\n", kind, static_cast<unsigned>(der.size()));
}

int ListContainers(uint32_t deviceId) {
  qk::DeviceSession token;
  if (token.Open(deviceId, QK_E_REGISTER_CERTS) != QK_OK) {
    std::fprintf(stderr, "qkey certs: no token with DeviceId 0x%08X answers\n", deviceId);
    return kExitFailed;
  }
  const CardHandle h = token.handle();
  std::vector<uint8_t> list;
  if (!SelectPath(h, {}) || !ReadSized(h, 0xEF01, kApplicationListCapacity, &list)) {
    std::fprintf(stderr, "qkey certs: the application list cannot be read\n");
    return kExitFailed;
  }
  int shown = 0;
  for (int a = 0; a < 2; ++a) {
    const uint16_t app = static_cast<uint16_t>(0xAD01 + a);
    if (!NonZero32(list, 68 + 136 * a)) continue;
    std::vector<uint8_t> info;
    if (!SelectPath(h, {app}) || !ReadSized(h, 0xEF01, kApplicationInfoCapacity, &info)) {
      std::printf("application %04X: container table unreadable\n", app);
      continue;
    }
    info.resize(static_cast<size_t>(kApplicationInfoCapacity), 0);
    std::printf("application %04X\n", app);
    for (int k = 0; k < 2; ++k) {
      const size_t record = 28 + 148 * k;
      const std::string name(reinterpret_cast<const char *>(&info[record + 20]),
                             strnlen(reinterpret_cast<const char *>(&info[record + 20]), 127));
      if (name.empty()) continue;
      const uint16_t container = static_cast<uint16_t>(0xDF11 + 0x10 * a + k);
      std::printf("  container %04X \"%s\"\n", container, name.c_str());
      if (NonZero32(info, record + 4)) ListCert(h, app, container, true);
      if (NonZero32(info, record + 12)) ListCert(h, app, container, false);
      ++shown;
    }
  }
  if (shown == 0) std::printf("no key containers\n");
  return kExitOk;
}

}  // namespace

int RunCerts(const Args &args) {
  uint32_t deviceId = 0;
  if (!ResolveDevice(args, &deviceId)) return kExitUsage;
  return ListContainers(deviceId);
}

int RunRegister(const Args &args) {
  uint32_t deviceId = 0;
  if (!ResolveDevice(args, &deviceId)) return kExitUsage;
  const int32_t rc = args.Has("subject") ? TK_RegCertToIE(deviceId, args.Get("subject").c_str())
                                         : TK_RegAllCertToIE(deviceId);
  if (rc != QK_OK) return Report("register", rc);
  std::printf("registered\n");
  return kExitOk;
}

int RunUnregister(const Args &args) {
  uint32_t deviceId = 0;
  if (!ResolveDevice(args, &deviceId)) return kExitUsage;
  const int32_t rc = args.Has("subject") ? TK_UnRegCertFromIE(deviceId, args.Get("subject").c_str())
                                         : TK_UnRegAllCertFromIE(deviceId);
  if (rc != QK_OK) return Report("unregister", rc);
  std::printf("unregistered\n");
  return kExitOk;
}

int RunClearSsl(const Args &) {
  const int32_t rc = TK_ClearSecureState();
  if (rc != QK_OK) return Report("clear-ssl", rc);
  std::printf("secure-channel state cleared\n");
  return kExitOk;
}

}  // namespace qkey
