// Certificate commands: certs, register, unregister, clear-ssl.
//
// certs reads the token's container table and certificates itself (QK_KeyDev
// has no call that lists them) with the library's own token-certificate
// reader, and names each certificate by its subject's simple display name as
// the library's certificate store sees it. register and unregister count the
// token's certificates in "MY" before and after, since the library answers 0
// whether or not anything matched.
#include <cstdio>
#include <string>
#include <vector>

#include "library_internals.h"
#include "command.h"
#include "commands.h"
#include "json_output.h"
#include "published_certs.h"
#include "qk_keydev.h"

namespace qkey {
namespace {

struct CertView {
  const char *usage;     // "exchange", "signature"
  bool readable = false;
  bool certificate = false;  // decodes as one, with a subject
  std::string subject;
  int32_t length = 0;
};

struct ContainerView {
  uint16_t fid;
  std::string name;
  std::vector<CertView> certs;
};

struct ApplicationView {
  uint16_t fid;
  bool readable = false;
  std::vector<ContainerView> containers;
};

std::string FidText(uint16_t fid) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", fid);
  return text;
}

CertView ReadCert(CardHandle h, uint16_t app, uint16_t container, bool exchange) {
  CertView v;
  v.usage = exchange ? "exchange" : "signature";
  uint8_t der[qk::kCertCapacity];
  const uint32_t keyUsage = exchange ? qk::kKeyUsageExchange : qk::kKeyUsageSignature;
  if (!qk::SelectMasterFile(h).ok() || !qk::ReadContainerCert(h, app, container, der, &v.length, keyUsage).ok())
    return v;
  v.readable = true;
  char subject[qk::kSubjectNameSize] = {};
  v.certificate = qk::GetCertSubjectName(der, v.length, subject).ok();
  if (v.certificate) v.subject = subject;
  return v;
}

// False when the token does not answer or its application list is unreadable.
bool ReadContainers(uint32_t deviceId, std::vector<ApplicationView> *apps, const char **problem) {
  qk::DeviceSession token;
  if (!token.Open(deviceId).ok()) {
    *problem = "the token does not answer";
    return false;
  }
  const CardHandle h = token.handle();
  uint8_t list[qk::kApplicationListCapacity];
  if (!qk::SelectMasterFile(h).ok() || !qk::ReadApplicationList(h, list).ok()) {
    *problem = "the token's application list cannot be read";
    return false;
  }
  for (int32_t a = 0; a < qk::kApplicationCount; ++a) {
    if (!qk::ApplicationMarkedPresent(list, a)) continue;
    ApplicationView app;
    app.fid = qk::ApplicationFid(a);
    uint8_t info[qk::kApplicationInfoCapacity];
    app.readable = qk::SelectMasterFile(h).ok() && qk::SelectChildDf(h, app.fid).ok() &&
                   qk::ReadApplicationInfo(h, info).ok();
    for (int32_t k = 0; app.readable && k < qk::kContainersPerApplication; ++k) {
      const qk::ContainerRecord record = qk::ContainerRecordAt(info, k);
      if (record.name[0] == '\0') continue;
      ContainerView c{qk::ContainerFid(a, k), record.name, {}};
      if (record.hasExchangeCert) c.certs.push_back(ReadCert(h, app.fid, c.fid, true));
      if (record.hasSignatureCert) c.certs.push_back(ReadCert(h, app.fid, c.fid, false));
      app.containers.push_back(c);
    }
    apps->push_back(app);
  }
  return true;
}

void PrintText(const std::vector<ApplicationView> &apps) {
  size_t shown = 0;
  for (const ApplicationView &app : apps) {
    if (!app.readable) {
      std::printf("application %s: container table unreadable\n", FidText(app.fid).c_str());
      continue;
    }
    std::printf("application %s\n", FidText(app.fid).c_str());
    for (const ContainerView &c : app.containers) {
      std::printf("  container %s \"%s\"\n", FidText(c.fid).c_str(), c.name.c_str());
      for (const CertView &v : c.certs) {
        if (!v.readable)
          std::printf("    %-9s  unreadable\n", v.usage);
        else if (v.certificate)
          std::printf("    %-9s  \"%s\" (%d bytes)\n", v.usage, v.subject.c_str(), static_cast<int>(v.length));
        else
          std::printf("    %-9s  not a certificate (%d bytes)\n", v.usage, static_cast<int>(v.length));
      }
      ++shown;
    }
  }
  if (shown == 0) std::printf("no key containers\n");
}

std::string AsJson(uint32_t deviceId, const std::vector<ApplicationView> &apps) {
  std::vector<std::string> appItems;
  for (const ApplicationView &app : apps) {
    std::vector<std::string> containerItems;
    for (const ContainerView &c : app.containers) {
      std::vector<std::string> certItems;
      for (const CertView &v : c.certs) {
        tool_json::Object o;
        o.Text("usage", v.usage).Bool("readable", v.readable);
        if (v.readable) o.Number("bytes", v.length);
        if (v.certificate) o.Text("subject", v.subject);
        else o.Null("subject");
        certItems.push_back(o.Json());
      }
      containerItems.push_back(tool_json::Object()
                                   .Text("container", FidText(c.fid))
                                   .Text("name", c.name)
                                   .Json("certificates", tool_json::Array(certItems))
                                   .Json());
    }
    appItems.push_back(tool_json::Object()
                           .Text("application", FidText(app.fid))
                           .Bool("readable", app.readable)
                           .Json("containers", tool_json::Array(containerItems))
                           .Json());
  }
  return tool_json::Object().Number("device_id", deviceId).Json("applications", tool_json::Array(appItems)).Json();
}

const char kInProcessNote[] =
    "note: the native qkey keeps its registry and certificate store in the process only: nothing is published for "
    "other programs, and it is gone when qkey ends";

// The subject filter, or null for every certificate.
const char *Subject(const Args &args, std::string *storage) {
  if (!args.Has("subject")) return nullptr;
  *storage = args.Get("subject");
  return storage->c_str();
}

std::string Whose(const char *subject) {
  return subject == nullptr ? "of the token" : "of the token with subject \"" + std::string(subject) + "\"";
}

int CertChange(const Args &args, bool publish) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  char serial[9] = {};
  if (int32_t rc = TK_GetSerial(id, serial)) return Report(args, rc);
  std::string storage;
  const char *subject = Subject(args, &storage);
  const int32_t before = CountPublished(serial, subject);
  const int32_t rc = publish ? (subject != nullptr ? TK_RegCertToIE(id, subject) : TK_RegAllCertToIE(id))
                             : (subject != nullptr ? TK_UnRegCertFromIE(id, subject) : TK_UnRegAllCertFromIE(id));
  if (rc != QK_OK) {
    Report(args, rc);
    if (StoreIsInProcess()) std::fprintf(stderr, "%s\n", kInProcessNote);
    return kExitFailed;
  }
  const int32_t after = CountPublished(serial, subject);
  if (before < 0 || after < 0) {
    std::fprintf(stderr, "%s: done, but the store \"MY\" could not be opened to count its certificates\n",
                 Prefix(args).c_str());
    return kExitInput;
  }
  if (Json(args)) {
    tool_json::Object o;
    o.Number("device_id", id);
    if (subject != nullptr) o.Text("subject", subject);
    if (publish)
      o.Number("published", after).Number("new", after > before ? after - before : 0);
    else
      o.Number("withdrawn", before > after ? before - after : 0);
    tool_json::Print(o.Text("store", StoreIsInProcess() ? "in-process" : "current user"));
  } else if (publish && after == 0) {
    std::printf("nothing matched: no certificate %s was published\n", Whose(subject).c_str());
  } else if (publish) {
    std::printf("%d certificate%s %s published to the current user's store \"MY\"", static_cast<int>(after),
                after == 1 ? "" : "s", Whose(subject).c_str());
    if (before > 0) std::printf(" (%d of them had been published before and were replaced)", static_cast<int>(before));
    std::printf("\n");
  } else if (before <= after) {
    std::printf("nothing matched: no published certificate %s was withdrawn\n", Whose(subject).c_str());
  } else {
    std::printf("%d certificate%s %s withdrawn from the current user's store \"MY\"\n",
                static_cast<int>(before - after), before - after == 1 ? "" : "s", Whose(subject).c_str());
  }
  if (StoreIsInProcess() && !Json(args)) std::fprintf(stderr, "%s\n", kInProcessNote);
  return kExitOk;
}

}  // namespace

int RunCerts(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  std::vector<ApplicationView> apps;
  const char *problem = "";
  if (!ReadContainers(id, &apps, &problem)) {
    std::fprintf(stderr, "%s: %s (DeviceId 0x%08X)\n", Prefix(args).c_str(), problem, id);
    return kExitFailed;
  }
  if (Json(args))
    std::printf("%s\n", AsJson(id, apps).c_str());
  else
    PrintText(apps);
  return kExitOk;
}

int RunRegister(const Args &args) { return CertChange(args, true); }

int RunUnregister(const Args &args) { return CertChange(args, false); }

int RunClearSsl(const Args &args) {
  if (int32_t rc = TK_ClearSecureState()) return Report(args, rc);
  std::printf("secure-channel state cleared\n");
  return kExitOk;
}

}  // namespace qkey
