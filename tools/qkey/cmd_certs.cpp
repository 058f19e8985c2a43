// Certificate commands: certs, register, unregister, clear-ssl.
//
// certs reads the token's container table and certificates itself (QK_KeyDev
// has no call that lists them) with the library's own token-certificate
// reader, and names each certificate by its subject's simple display name as
// the library's certificate store sees it.
#include <cstdio>

#include "cardcmd/card_commands.h"
#include "certs/store_certs.h"
#include "certs/token_certs.h"
#include "command.h"
#include "commands.h"
#include "qk_keydev.h"
#include "session/device_session.h"

namespace qkey {
namespace {

void ListCert(CardHandle h, uint16_t app, uint16_t container, bool exchange) {
  const char *kind = exchange ? "exchange" : "signature";
  uint8_t der[qk::kCertCapacity];
  int32_t length = 0;
  const uint32_t keyUsage = exchange ? qk::kKeyUsageExchange : qk::kKeyUsageSignature;
  if (!qk::SelectMasterFile(h).ok() || !qk::ReadContainerCert(h, app, container, der, &length, keyUsage).ok()) {
    std::printf("    %-9s  unreadable\n", kind);
    return;
  }
  char subject[qk::kSubjectNameSize] = {};
  if (qk::GetCertSubjectName(der, length, subject).ok())
    std::printf("    %-9s  \"%s\" (%u bytes)\n", kind, subject, static_cast<unsigned>(length));
  else
    std::printf("    %-9s  not a certificate (%u bytes)\n", kind, static_cast<unsigned>(length));
}

int ListContainers(uint32_t deviceId) {
  qk::DeviceSession token;
  if (!token.Open(deviceId).ok()) {
    std::fprintf(stderr, "qkey certs: no token with DeviceId 0x%08X answers\n", deviceId);
    return kExitFailed;
  }
  const CardHandle h = token.handle();
  uint8_t list[qk::kApplicationListCapacity];
  if (!qk::SelectMasterFile(h).ok() || !qk::ReadApplicationList(h, list).ok()) {
    std::fprintf(stderr, "qkey certs: the application list cannot be read\n");
    return kExitFailed;
  }
  int shown = 0;
  for (int32_t a = 0; a < qk::kApplicationCount; ++a) {
    if (!qk::ApplicationMarkedPresent(list, a)) continue;
    const uint16_t app = qk::ApplicationFid(a);
    uint8_t info[qk::kApplicationInfoCapacity];
    if (!qk::SelectMasterFile(h).ok() || !qk::SelectChildDf(h, app).ok() || !qk::ReadApplicationInfo(h, info).ok()) {
      std::printf("application %04X: container table unreadable\n", app);
      continue;
    }
    std::printf("application %04X\n", app);
    for (int32_t k = 0; k < qk::kContainersPerApplication; ++k) {
      const qk::ContainerRecord record = qk::ContainerRecordAt(info, k);
      if (record.name[0] == '\0') continue;
      const uint16_t container = qk::ContainerFid(a, k);
      std::printf("  container %04X \"%s\"\n", container, record.name);
      if (record.hasExchangeCert) ListCert(h, app, container, true);
      if (record.hasSignatureCert) ListCert(h, app, container, false);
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
