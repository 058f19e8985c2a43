// Certificate commands: certs, register, unregister, clear-ssl.
//
// certs reads the token's container table and certificates itself (QK_KeyDev
// has no call that lists them) with the library's own token-certificate
// reader, and names each certificate by its subject's simple display name as
// the library's certificate store sees it. register and unregister count the
// token's certificates in "MY" before and after, since the library answers 0
// whether or not anything matched.
//
// Subjects are the user's text (UTF-8, tools/common/user_text.h): on Windows
// a --subject goes to the library in the ANSI code page it compares in, and
// the subjects it gives back are printed from that code page.
#include <cstdio>
#include <string>
#include <vector>

#include "library_internals.h"
#include "command.h"
#include "commands.h"
#include "json_output.h"
#include "published_certs.h"
#include "qk_keydev.h"
#include "user_text.h"

namespace qkey {
namespace {

// What ReadCert learned about one certificate. The flags build on each other: certificate can be
// true only when readable is, and subject is filled only when certificate is true. The length is
// to be used only when readable is true.
struct CertView {
  const char *usage;     // "exchange", "signature"
  bool readable = false;
  bool certificate = false;  // decodes as one, with a subject
  std::string subject;
  int32_t length = 0;
};

// ReadContainers fills this by position in a braced list, so the order fid, name, certs must stay
// as it is.
struct ContainerView {
  uint16_t fid;
  std::string name;
  std::vector<CertView> certs;
};

// An application whose table could not be read keeps readable false and an empty container list;
// it is still reported rather than dropped.
struct ApplicationView {
  uint16_t fid;
  bool readable = false;
  std::vector<ContainerView> containers;
};

// Pads to four hex digits, so 0x2F becomes "002F".
std::string FidText(uint16_t fid) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", fid);
  return text;
}

// Failures end up as flags in the view, not as an error, so one bad certificate does not stop the
// listing of the others. An early return leaves readable false; a certificate that was read but
// gives no subject keeps readable true and certificate false.
CertView ReadCert(CardHandle h, uint16_t app, uint16_t container, bool exchange) {
  CertView v;
  v.usage = exchange ? "exchange" : "signature";
  uint8_t der[qk::kCertCapacity];
  const uint32_t keyUsage = exchange ? qk::kKeyUsageExchange : qk::kKeyUsageSignature;
  // The selected file is state held by the token, and ReadContainers has already moved into the
  // application's directory. Going back to the master file first makes each read independent of
  // what was selected before.
  if (!qk::SelectMasterFile(h).ok() || !qk::ReadContainerCert(h, app, container, der, &v.length, keyUsage).ok())
    return v;
  v.readable = true;
  char subject[qk::kSubjectNameSize] = {};
  v.certificate = qk::GetCertSubjectName(der, v.length, subject).ok();
  if (v.certificate) v.subject = tool_text::FromLibrary(subject);
  return v;
}

// False when the token does not answer or its application list is unreadable.
bool ReadContainers(uint32_t deviceId, std::vector<ApplicationView> *apps, const char **problem) {
  // Lives until the function returns, since the handle taken from it serves every read below,
  // those in ReadCert included.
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
    // The index a ties things together: the same number picks the entry in the list, the
    // application's file identifier and, with k, the container's.
    if (!qk::ApplicationMarkedPresent(list, a)) continue;
    ApplicationView app;
    app.fid = qk::ApplicationFid(a);
    uint8_t info[qk::kApplicationInfoCapacity];
    // The steps run in order and stop at the first failure, because each relies on the directory
    // selected by the one before it.
    app.readable = qk::SelectMasterFile(h).ok() && qk::SelectChildDf(h, app.fid).ok() &&
                   qk::ReadApplicationInfo(h, info).ok();
    // With readable false the loop body never runs, so info is not interpreted unless it was
    // filled.
    for (int32_t k = 0; app.readable && k < qk::kContainersPerApplication; ++k) {
      const qk::ContainerRecord record = qk::ContainerRecordAt(info, k);
      // An empty name marks an unused record; its certificate flags are not looked at.
      if (record.name[0] == '\0') continue;
      ContainerView c{qk::ContainerFid(a, k), tool_text::FromLibrary(record.name), {}};
      // The exchange certificate goes before the signature certificate, and both output forms keep
      // that order.
      if (record.hasExchangeCert) c.certs.push_back(ReadCert(h, app.fid, c.fid, true));
      if (record.hasSignatureCert) c.certs.push_back(ReadCert(h, app.fid, c.fid, false));
      app.containers.push_back(c);
    }
    apps->push_back(app);
  }
  return true;
}

// One line of text, names and subjects in it, as the user's text.
void PrintLine(const std::string &line) { tool_text::Print(stdout, line + "\n"); }

// shown counts containers, not applications or certificates. A container without certificates
// therefore still suppresses the closing "no key containers", while an application with an empty
// table does not.
void PrintText(const std::vector<ApplicationView> &apps) {
  size_t shown = 0;
  for (const ApplicationView &app : apps) {
    if (!app.readable) {
      PrintLine("application " + FidText(app.fid) + ": container table unreadable");
      continue;
    }
    PrintLine("application " + FidText(app.fid));
    for (const ContainerView &c : app.containers) {
      PrintLine("  container " + FidText(c.fid) + " \"" + c.name + "\"");
      for (const CertView &v : c.certs) {
        char usage[16];
        // Nine is the length of "signature"; "exchange" gets one blank more, so the column after
        // it lines up.
        std::snprintf(usage, sizeof usage, "%-9s", v.usage);
        const std::string head = std::string("    ") + usage + "  ";
        const std::string bytes = " (" + std::to_string(v.length) + " bytes)";
        if (!v.readable)
          PrintLine(head + "unreadable");
        else if (v.certificate)
          PrintLine(head + "\"" + v.subject + "\"" + bytes);
        else
          PrintLine(head + "not a certificate" + bytes);
      }
      ++shown;
    }
  }
  if (shown == 0) PrintLine("no key containers");
}

// Builds from the inside out: the certificates of a container become an array, which goes into the
// container's object, and so on up to the device. Each inner vector is declared inside its loop,
// so it starts empty for each parent.
std::string AsJson(uint32_t deviceId, const std::vector<ApplicationView> &apps) {
  std::vector<std::string> appItems;
  for (const ApplicationView &app : apps) {
    std::vector<std::string> containerItems;
    for (const ContainerView &c : app.containers) {
      std::vector<std::string> certItems;
      for (const CertView &v : c.certs) {
        tool_json::Object o;
        o.Text("usage", v.usage).Bool("readable", v.readable);
        // The "bytes" member is left out for an unreadable certificate, whereas "subject" is
        // present in each entry, as null when there is none.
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

// Takes the subject from the arguments, in UTF-8, and not the converted copy made for the library,
// because the result goes to tool_text::Print.
std::string Whose(const Args &args) {
  return args.Has("subject") ? "of the token with subject \"" + args.Get("subject") + "\"" : "of the token";
}

// The registry records of the token's reader, which unregister walks: none
// means nothing was registered from that reader, or all was withdrawn.
enum class Records { kSome, kNone, kNotKnown };

// Goes from the token to its device key name, from that to a registry path, and then tries to open
// the path. CertChange uses the answer to tell an empty reader from a real failure to unregister.
Records ReaderRecords(uint32_t deviceId) {
  qk::ReaderLibraryAttach();  // the tool's own binding; nothing when it is loaded already
  char deviceKeyName[qk::kDeviceNameSize];
  {
    // The inner block ends the session once the name has been copied, before the registry is
    // opened and before CertChange makes its next library calls.
    qk::DeviceSession token;
    if (!token.Open(deviceId).ok() || !qk::ReadDeviceKeyName(token.handle(), deviceKeyName).ok())
      return Records::kNotKnown;
  }
  char keyPath[qk::kKeyPathSize];
  if (!qk::DeviceKeyPath(deviceKeyName, keyPath)) return Records::kNotKnown;
  qk::RegKey key = nullptr;
  const int32_t opened = qk::Registry().OpenKey(keyPath, &key);
  // Only a definite "not found" counts as kNone. Any other failure stays kNotKnown, so that
  // CertChange does not present a real error as nothing to withdraw.
  if (opened == qk::kRegKeyNotFound) return Records::kNone;
  if (opened != 0) return Records::kNotKnown;
  qk::Registry().CloseKey(key);
  return Records::kSome;
}

const char kWineLocaleNote[] =
    "under Wine without a UTF-8 locale, characters past ASCII in the command line reach qkey.exe changed (Wine "
    "passes it as ASCII): run it with LANG=C.UTF-8, say";

// Serves both register and unregister. It counts the matching certificates, makes the change,
// counts again, and words its answer from the two numbers, so both counts must use the same serial
// and subject.
int CertChange(const Args &args, bool publish) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  // The subject as the library compares it, in its code page.
  std::string subjectText, missing;
  if (args.Has("subject") && !tool_text::ToLibrary(args.Get("subject"), &subjectText, &missing))
    return tool_cli::UsageError(args, "the subject holds '" + missing +
                                          "', which the ANSI code page lacks: the library compares subjects in that "
                                          "code page, so no certificate's subject can match it");
  // Points into subjectText, which must stay alive and unchanged through the second count. Null
  // stands for no filter and selects the calls that handle all certificates.
  const char *subject = args.Has("subject") ? subjectText.c_str() : nullptr;
  char serial[9] = {};
  if (int32_t rc = TK_GetSerial(id, serial)) return Report(args, rc);
  // Read before the library call, because a withdrawal may itself remove the records. Registering
  // has no use for the answer and skips the lookup.
  const Records records = publish ? Records::kNotKnown : ReaderRecords(id);
  const int32_t before = CountPublished(serial, subject);
  const int32_t rc = publish ? (subject != nullptr ? TK_RegCertToIE(id, subject) : TK_RegAllCertToIE(id))
                             : (subject != nullptr ? TK_UnRegCertFromIE(id, subject) : TK_UnRegAllCertFromIE(id));
  // The library refuses a removal when the reader has no records at all;
  // that is nothing to withdraw, not a failure.
  if (rc == QK_E_UNREGISTER_CERTS && records == Records::kNone) {
    if (Json(args)) {
      tool_json::Object o;
      o.Number("device_id", id);
      if (subject != nullptr) o.Text("subject", args.Get("subject"));
      tool_json::Print(o.Number("withdrawn", 0).Text("store", StoreIsInProcess() ? "in-process" : "current user"));
    } else {
      std::printf("nothing to withdraw: the token's reader has no registry records (nothing was registered from "
                  "it, or it was all withdrawn)\n");
    }
    if (StoreIsInProcess()) std::fprintf(stderr, "%s\n", kInProcessNote);
    return kExitOk;
  }
  if (rc != QK_OK) {
    Report(args, rc);
    if (StoreIsInProcess()) std::fprintf(stderr, "%s\n", kInProcessNote);
    return kExitFailed;
  }
  const int32_t after = CountPublished(serial, subject);
  // A negative count means the store could not be opened. The library call has already succeeded
  // by now, so the message says the change is done and only the numbers are missing.
  if (before < 0 || after < 0) {
    std::fprintf(stderr, "%s: done, but the store \"MY\" could not be opened to count its certificates\n",
                 Prefix(args).c_str());
    return kExitInput;
  }
  // Registering again replaces certificates, so 2 before and 2 after is still a success and only 0
  // after means no match. When withdrawing, the count has to drop: 3 before and 3 after means
  // nothing was withdrawn.
  const bool nothing = publish ? after == 0 : before <= after;
  if (Json(args)) {
    tool_json::Object o;
    o.Number("device_id", id);
    if (subject != nullptr) o.Text("subject", args.Get("subject"));
    // "published" is the total now in the store and "new" the growth: with 1 before and 3 after
    // they are 3 and 2. When the count has not grown, "new" is 0 and never negative.
    if (publish)
      o.Number("published", after).Number("new", after > before ? after - before : 0);
    else
      o.Number("withdrawn", before > after ? before - after : 0);
    tool_json::Print(o.Text("store", StoreIsInProcess() ? "in-process" : "current user"));
  } else if (publish && nothing) {
    tool_text::Print(stdout, "nothing matched: no certificate " + Whose(args) + " was published\n");
  } else if (publish) {
    std::string line = std::to_string(after) + " certificate" + (after == 1 ? "" : "s") + " " + Whose(args) +
                       " published to the current user's store \"MY\"";
    if (before > 0) line += " (" + std::to_string(before) + " of them had been published before and were replaced)";
    tool_text::Print(stdout, line + "\n");
  } else if (nothing) {
    tool_text::Print(stdout, "nothing matched: no published certificate " + Whose(args) + " was withdrawn\n");
  } else {
    const int32_t withdrawn = before - after;
    tool_text::Print(stdout, std::to_string(withdrawn) + " certificate" + (withdrawn == 1 ? "" : "s") + " " +
                                 Whose(args) + " withdrawn from the current user's store \"MY\"\n");
  }
  // Given only when a subject matched nothing, since a subject altered on its way in is then a
  // possible cause. It goes to stderr, which keeps the JSON on stdout intact.
  if (nothing && subject != nullptr && tool_text::UnderWine() && !tool_text::WineLocaleIsUtf8())
    std::fprintf(stderr, "%s: note: %s\n", Prefix(args).c_str(), kWineLocaleNote);
  // The JSON answer already says "in-process" in its store member.
  if (StoreIsInProcess() && !Json(args)) std::fprintf(stderr, "%s\n", kInProcessNote);
  return kExitOk;
}

}  // namespace

int RunCerts(const Args &args) {
  uint32_t id = 0;
  if (int exit = ResolveDevice(args, &id)) return exit;
  std::vector<ApplicationView> apps;
  const char *problem = "";
  // problem is set only when ReadContainers returns false, and it points to a string literal, so
  // nobody has to free it.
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

// Needs no device: the library call takes no DeviceId, so no slot or token is resolved first.
int RunClearSsl(const Args &args) {
  if (int32_t rc = TK_ClearSecureState()) return Report(args, rc);
  std::printf("secure-channel state cleared\n");
  return kExitOk;
}

}  // namespace qkey
