// Certificate publication through QK_KeyDev.dll, every function taken by its
// export number, with the real "MY" store and registry of the Wine prefix
// (or of Windows). What the library published is watched from a separate
// process, store_probe.exe, as any other program of the user would see it.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "certs/fault_expectations.h"
#include "certs/token_layout.h"
#include "support/dll_fixture.h"
#include "support/hex.h"
#include "support/import_patch.h"
#include "test_certs.h"
#include "vtoken_control.h"

namespace certs_test {
namespace {

using qk_test::Hex;

constexpr uint32_t kDeviceId = 0x5EC0CE27;
// kSerialText is these four bytes in uppercase hex, 0x0A 0x1B giving "0A1B". Change both together:
// the token is plugged with the bytes, while the expected container names are built from the text.
constexpr uint8_t kSerial[4] = {0x0A, 0x1B, 0x2C, 0x3D};
constexpr char kSerialText[] = "0A1B2C3D";
constexpr char kProvider[] = "LUMAQ SKF CSP For QK Provider";

// The result keeps its trailing separator, so callers append a file name directly. Without a
// separator, npos + 1 wraps to 0 and the result is empty.
std::string ProgramDir() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir = path;
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

// The environment of this process with some variables replaced (or added).
std::vector<char> EnvironmentWith(const std::vector<std::pair<std::string, std::string>> &changes) {
  // The block has the layout CreateProcessA expects: "NAME=value" strings, each with its own NUL,
  // then one more NUL at the end. The current environment is walked the same way, and an empty
  // string ends the loop.
  std::vector<char> block;
  LPCH current = GetEnvironmentStringsA();
  for (const char *p = current; *p; p += lstrlenA(p) + 1) {
    const std::string entry = p;
    bool replaced = false;
    // The comparison includes the '=', so replacing PATH does not drop PATHEXT. It ignores case
    // because Windows does so for variable names.
    for (const auto &change : changes)
      if (_strnicmp(entry.c_str(), (change.first + "=").c_str(), change.first.size() + 1) == 0) replaced = true;
    if (!replaced) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  FreeEnvironmentStringsA(current);
  for (const auto &change : changes) {
    const std::string entry = change.first + "=" + change.second;
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  block.push_back('\0');
  return block;
}

// Runs a program of the build with args and returns what it printed.
std::string RunProgram(const std::string &program, const std::string &args,
                       const std::vector<std::pair<std::string, std::string>> &environment = {}) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "ERROR pipe";
  // The security attributes make both pipe ends inheritable, but the child needs just the write
  // end, so inheritance is taken back from the read end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  // The path is quoted because the build directory may contain spaces. CreateProcessA takes a
  // non-const command line, hence the writable, NUL-terminated copy below.
  std::string command = "\"" + ProgramDir() + program + "\" " + args;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  std::vector<char> block;
  // With no changes the block stays empty and a null pointer is passed, which gives the child this
  // process's own environment.
  if (!environment.empty()) block = EnvironmentWith(environment);
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                      block.empty() ? nullptr : block.data(), nullptr, &startup, &process);
  // Our copy of the write end must be closed before the read loop. While it is open the pipe does
  // not break when the child exits, and the last ReadFile would wait forever.
  CloseHandle(writeEnd);
  std::string output;
  if (started) {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
    // Waiting comes after the pipe is drained: a child that fills the pipe blocks until someone
    // reads, so waiting first could deadlock.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    output = "ERROR start";
  }
  CloseHandle(readEnd);
  // Carriage returns go, so expected texts can be written with "\n" alone.
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return output;
}

std::string RunProbe(const std::string &args) { return RunProgram("store_probe.exe", args); }

// The key starts with a space and ends with '=', so "prov" matches neither "provider=" nor the
// tail of a longer name. Callers therefore put a space in front of the first field. In "
// subject=Ann Lee sha1=0A prov=info" the subject is "Ann Lee" and sha1 is "0A"; a missing field
// gives "".
std::string Field(const std::string &line, const std::string &name) {
  const std::string key = " " + name + "=";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  // The subject is the one field that may hold spaces; it is followed by sha1.
  const size_t end = name == "subject" ? line.find(" sha1=", at) : line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The values stay in the text form the probe prints. The provider is hex of UTF-16 units just like
// the container, so both are compared with the result of Units(), not with plain text.
struct ProbeCert {
  std::string subject;
  std::string sha1;
  bool hasInfo;
  std::string container;  // UTF-16 units as hex
  std::string provider;
  std::string type;
  std::string keySpec;
};

// UTF-16 units of an ANSI text through the ANSI code page, as hex.
std::string Units(const std::string &ansi) {
  WCHAR wide[600] = {};
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi.c_str(), -1, wide, 600);
  std::string hex;
  char four[5];
  // Four uppercase digits per unit, without separators: "Cont1" gives "0043006F006E00740031". The
  // terminator is left out.
  for (const WCHAR *p = wide; *p; ++p) {
    std::snprintf(four, sizeof four, "%04X", static_cast<unsigned>(*p));
    hex += four;
  }
  return hex;
}

// The name, one byte 0xFF, then the serial text: "Cont1" with the default serial makes 5 + 1 + 8 =
// 14 bytes. Tests that change the token's serial pass the new text themselves.
std::string Qualified(const std::string &container, const char *serialText = kSerialText) {
  return container + '\xFF' + serialText;
}

// The certificates of "MY" bound to the token's provider, as the probe sees
// them.
std::vector<ProbeCert> PublishedCerts() {
  std::vector<ProbeCert> certs;
  std::istringstream lines(RunProbe("certs"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("CERT ", 0) != 0) continue;
    // Cuts off "CERT " and puts one space back, so that Field finds the first field too.
    line = " " + line.substr(5);
    ProbeCert cert = {Field(line, "subject"), Field(line, "sha1"),     Field(line, "prov") == "info",
                      Field(line, "container"), Field(line, "provider"), Field(line, "type"),
                      Field(line, "keyspec")};
    // A certificate without key-provider information yields an empty provider here and is dropped,
    // so other certificates in the user's store do not disturb the counts.
    if (cert.provider == Units(kProvider)) certs.push_back(cert);
  }
  return certs;
}

// Sorted, so that tests do not depend on the store's order. Duplicates are kept: two certificates
// with the same subject appear twice.
std::vector<std::string> Subjects(const std::vector<ProbeCert> &certs) {
  std::vector<std::string> subjects;
  for (const auto &cert : certs) subjects.push_back(cert.subject);
  std::sort(subjects.begin(), subjects.end());
  return subjects;
}


// The three vectors run in parallel, index i describing one registry value in each. The flag tells
// a missing key from one that exists without values, since both leave the vectors empty.
struct Records {
  bool present = false;
  std::vector<std::string> names;  // as hex
  std::vector<std::string> data;   // as hex
  std::vector<std::string> types;
};

Records ProbeRecords(const std::string &keyName) {
  Records records;
  std::istringstream lines(RunProbe("records " + keyName));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "KEY present") records.present = true;
    if (line.rfind("VALUE ", 0) != 0) continue;
    line = " " + line.substr(6);
    records.names.push_back(Field(line, "name"));
    records.types.push_back(Field(line, "type"));
    records.data.push_back(Field(line, "data"));
  }
  return records;
}

// The SHA-1 of DER bytes, as the probe prints it.
std::string Sha1(const std::vector<uint8_t> &der) {
  // crypt32 computes the hash from a context made of the bytes, so the tests need no hash code of
  // their own. Bytes that do not decode give "", which matches no printed hash.
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                     static_cast<DWORD>(der.size()));
  if (cert == nullptr) return "";
  BYTE hash[20] = {};
  DWORD size = sizeof hash;
  CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size);
  CertFreeCertificateContext(cert);
  return Hex(std::string(reinterpret_cast<const char *>(hash), size));
}

// In this process, for the many rounds of fault injection: the
// (certificate, container) pairs of "MY" bound to the provider.
std::set<std::pair<std::string, std::string>> BindingsHere() {
  // An ordered set, so that two snapshots compare directly and std::includes can be used on them.
  // A certificate bound to another container is a different element, which lets a snapshot reveal
  // a changed binding as well as a missing certificate.
  std::set<std::pair<std::string, std::string>> bindings;
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  if (store == nullptr) return bindings;
  // CertEnumCertificatesInStore frees the context it is given, so the continue statements below
  // leak nothing. Leaving the loop early would require freeing cert by hand.
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store, cert)) {
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) continue;
    // The first call gives the size, the second the data. The strings of CRYPT_KEY_PROV_INFO lie
    // in this same buffer, so info must not outlive it.
    std::vector<BYTE> buffer(size);
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) continue;
    const auto *info = reinterpret_cast<const CRYPT_KEY_PROV_INFO *>(buffer.data());
    if (info->pwszProvName == nullptr || info->pwszContainerName == nullptr) continue;
    char provider[128] = {};
    WideCharToMultiByte(CP_ACP, 0, info->pwszProvName, -1, provider, sizeof provider, nullptr, nullptr);
    if (std::string(provider) != kProvider) continue;
    BYTE hash[20] = {};
    DWORD hashSize = sizeof hash;
    CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &hashSize);
    std::string units;
    // Just the low byte of each unit is kept, which is enough for these names: ASCII text, and
    // 0x00FF for the separator becomes the byte 0xFF again.
    for (const WCHAR *p = info->pwszContainerName; *p; ++p) units += static_cast<char>(*p & 0xFF);
    bindings.insert({Hex(std::string(reinterpret_cast<const char *>(hash), hashSize)), units});
  }
  CertCloseStore(store, 0);
  return bindings;
}

// Not DER: the first byte is 'n' (0x6E), where a certificate starts with the SEQUENCE tag 0x30. It
// is a static object returned by reference because the tests pass its address to PutContainer.
const std::vector<uint8_t> &Garbage() {
  static const std::vector<uint8_t> bytes = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'};
  return bytes;
}

// Gives each test its own reader name and an emptied store. Cleaning happens before as well as
// after a test, so that what an aborted run left behind cannot change the counts of the next one.
class CertsDll : public DllTest {
 protected:
  void SetUp() override {
    ASSERT_NE(dll.RegAllCertToIE, nullptr);
    // One reader name per test: "MY" and HKCU belong to the whole prefix.
    keyName_ = std::string("CertsDll-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // PlugToken builds the reader name from keyName_, so the name must be set before the base
    // SetUp runs. The purge and the drop also come first, so the test starts without old
    // certificates or records.
    RunProbe("purge \"" + std::string(kProvider) + "\"");
    RunProbe("drop " + keyName_);
    DllTest::SetUp();
  }

  void TearDown() override {
    DllTest::TearDown();
    // The result is ignored on purpose: many tests have withdrawn their certificates already, and
    // removal then reports 133. The purge and drop that follow do not depend on the library's own
    // bookkeeping.
    dll.UnRegAllCertFromIE(kDeviceId);
    RunProbe("purge \"" + std::string(kProvider) + "\"");
    RunProbe("drop " + keyName_);
  }

  void PlugToken() override {
    // The last part of the reader name is the key name under which ProbeRecords later looks for
    // the records, so the two must stay the same string.
    ASSERT_EQ(VtPlugTokenEx(0, kDeviceId, kSerial, ("QKVT\\Wine Reader\\" + keyName_).c_str()), VT_OK);
  }

  std::string keyName_;
};

TEST_F(CertsDll, RegistrationPublishesEachCertificateOnceBoundToTheProviderAndContainer) {
  // The last two arguments are the exchange and the signature certificate, null for none. This is
  // why Alice is expected below with key spec 1 (AT_KEYEXCHANGE) and Bob with 2 (AT_SIGNATURE).
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 1, "NoCerts", nullptr, nullptr));  // recorded all the same
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);  // a second time changes nothing

  std::vector<ProbeCert> certs = PublishedCerts();
  ASSERT_EQ(certs.size(), 2u);
  std::sort(certs.begin(), certs.end(), [](const ProbeCert &a, const ProbeCert &b) { return a.subject < b.subject; });
  const std::string container = Units(Qualified("Cont1"));
  EXPECT_NE(container.find("00FF"), std::string::npos);  // 0xFF went through the ANSI code page
  const struct {
    const char *subject;
    const std::vector<uint8_t> &der;
    const char *keySpec;
  } expected[] = {{"Alice", AliceDer(), "1"}, {"Bob", BobDer(), "2"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].subject);
    EXPECT_EQ(certs[i].subject, expected[i].subject);
    EXPECT_EQ(certs[i].sha1, Sha1(expected[i].der));
    EXPECT_EQ(certs[i].container, container);
    EXPECT_EQ(certs[i].provider, Units(kProvider));
    EXPECT_EQ(certs[i].type, "1");
    EXPECT_EQ(certs[i].keySpec, expected[i].keySpec);
  }

  // One string value per record, in whatever order the registry lists them.
  const Records records = ProbeRecords(keyName_);
  ASSERT_TRUE(records.present);
  std::set<std::pair<std::string, std::string>> values;
  for (size_t i = 0; i < records.names.size(); ++i) {
    // Type 1 is REG_SZ. The expected data below carry an explicit '\0' because the stored string
    // includes its terminator, whereas the value names do not.
    EXPECT_EQ(records.types[i], "1");
    values.insert({records.names[i], records.data[i]});
  }
  const std::set<std::pair<std::string, std::string>> expectedValues = {
      {Hex("DevSN"), Hex(std::string(kSerialText) + '\0')},
      {Hex(Qualified("Cont1")), Hex(Qualified("Cont1") + '\0')},
      {Hex(Qualified("NoCerts")), Hex(Qualified("NoCerts") + '\0')}};
  EXPECT_EQ(values, expectedValues);
}

// The token's serial changes (so the qualified container names change): a
// second registration replaces each certificate with its new key-provider
// information, as another process sees the store afterwards; by subject, only
// the certificate of that subject.
TEST_F(CertsDll, RegisteringAgainAfterTheSerialChangedBindsTheNewContainerName) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  // Starts the probe anew on each call, so it sees the store as it is at that moment. "none" is
  // not hex and cannot equal a result of Units().
  auto containerOf = [](const std::string &subject) {
    for (const ProbeCert &cert : PublishedCerts())
      if (cert.subject == subject) return cert.container;
    return std::string("none");
  };
  const uint8_t first[4] = {0x11, 0x22, 0x33, 0x44};
  ASSERT_EQ(VtSetSerial(0, first), VT_OK);
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  // The count is checked before the names because containerOf stops at the first match and would
  // not notice an older copy of the same certificate behind it.
  ASSERT_EQ(PublishedCerts().size(), 2u) << "each certificate once";
  EXPECT_EQ(containerOf("Alice"), Units(Qualified("Cont1", "11223344")));
  EXPECT_EQ(containerOf("Bob"), Units(Qualified("Cont1", "11223344")));

  const uint8_t second[4] = {0x55, 0x66, 0x77, 0x88};
  ASSERT_EQ(VtSetSerial(0, second), VT_OK);
  ASSERT_CODE(dll.RegCertToIE(kDeviceId, "Alice"), 0);
  ASSERT_EQ(PublishedCerts().size(), 2u);
  EXPECT_EQ(containerOf("Alice"), Units(Qualified("Cont1", "55667788")));
  EXPECT_EQ(containerOf("Bob"), Units(Qualified("Cont1", "11223344")));

  // At this point Bob is still bound under serial 11223344 while the token reports 55667788, so
  // removal must also reach bindings made under an earlier serial.
  EXPECT_CODE(dll.UnRegAllCertFromIE(kDeviceId), 0);
  EXPECT_TRUE(PublishedCerts().empty());
}

// One call that replaces published certificates (the serial changed, and
// with it their container names), publishes new ones and meets each of
// those twice: every change is kept, the last binding of a certificate
// winning, as another process sees the store afterwards.
TEST_F(CertsDll, OneCallThatReplacesAndAddsKeepsEveryChange) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  const uint8_t next[4] = {0x11, 0x22, 0x33, 0x44};
  ASSERT_EQ(VtSetSerial(0, next), VT_OK);
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), &AliceDer()));
  // Cont3 below goes into application 1, which has to be made present first.
  ASSERT_TRUE(SetApplicationPresent(0, 1, true));
  ASSERT_TRUE(PutContainer(0, 1, 0, "Cont3", &BobDer(), nullptr));
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);

  std::vector<ProbeCert> certs = PublishedCerts();
  std::sort(certs.begin(), certs.end(), [](const ProbeCert &a, const ProbeCert &b) { return a.subject < b.subject; });
  // In token order Alice is met as exchange in Cont1, then as signature in Cont2; Bob as signature
  // in Cont1, then as exchange in Cont3 of the second application. The later meeting wins, giving
  // Alice Cont2 with 2 and Bob Cont3 with 1. Carol occurs once, as exchange in Cont2.
  const struct {
    const char *subject;
    const char *container;
    const char *keySpec;
  } expected[] = {{"Alice", "Cont2", "2"}, {"Bob", "Cont3", "1"}, {"Carol", "Cont2", "1"}};
  ASSERT_EQ(certs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].subject);
    EXPECT_EQ(certs[i].subject, expected[i].subject);
    EXPECT_EQ(certs[i].container, Units(Qualified(expected[i].container, "11223344")));
    EXPECT_EQ(certs[i].keySpec, expected[i].keySpec);
  }
  EXPECT_CODE(dll.UnRegAllCertFromIE(kDeviceId), 0);
  EXPECT_TRUE(PublishedCerts().empty());
}

// The calls QK_KeyDev.dll makes to crypt32 to open a store: "MY" and the
// registry store behind it.
struct StoreOpens {
  int system = 0;
  int other = 0;
};
// Globals, because the replacement functions must have crypt32's exact signatures and so have no
// parameter through which a test could hand them its counters.
StoreOpens g_opens;
decltype(&CertOpenSystemStoreA) g_openSystemStore = nullptr;
decltype(&CertOpenStore) g_openStore = nullptr;

// Counts, then forwards to the saved original with unchanged arguments, so the library still works
// on the real store. Signature and WINAPI convention must match the import, since the DLL calls
// this through the same pointer slot.
HCERTSTORE WINAPI CountedOpenSystemStore(HCRYPTPROV_LEGACY provider, LPCSTR name) {
  ++g_opens.system;
  return g_openSystemStore(provider, name);
}

HCERTSTORE WINAPI CountedOpenStore(LPCSTR kind, DWORD encoding, HCRYPTPROV_LEGACY provider, DWORD flags,
                                   const void *what) {
  ++g_opens.other;
  return g_openStore(kind, encoding, provider, flags, what);
}

// Opening a store reads every certificate it holds, in time that grows
// with their number under Wine: each call opens "MY" and its registry store
// once, however many certificates it publishes or withdraws.
TEST_F(CertsDll, EachCallOpensTheStoresOnceHoweverManyCertificatesItTouches) {
  // ReplaceImport hands back the previous pointer, which the counting function needs for
  // forwarding. Both must therefore be stored before the library is called again; null means that
  // there is nothing to forward to, and the test stops.
  g_openSystemStore = reinterpret_cast<decltype(g_openSystemStore)>(qk_test::ReplaceImport(
      dll.module, "crypt32.dll", "CertOpenSystemStoreA", reinterpret_cast<void *>(&CountedOpenSystemStore)));
  g_openStore = reinterpret_cast<decltype(g_openStore)>(
      qk_test::ReplaceImport(dll.module, "crypt32.dll", "CertOpenStore", reinterpret_cast<void *>(&CountedOpenStore)));
  ASSERT_NE(g_openSystemStore, nullptr);
  ASSERT_NE(g_openStore, nullptr);
  // (CertOpenSystemStoreA, CertOpenStore) calls of one exported call.
  auto opensOf = [](auto call) {
    // Reset right before the call, so the pair describes this one call and not the rounds before
    // it.
    g_opens = StoreOpens{};
    EXPECT_CODE(call(), 0);
    return std::make_pair(g_opens.system, g_opens.other);
  };
  const auto registerAll = [] { return dll.RegAllCertToIE(kDeviceId); };
  const auto removeAll = [] { return dll.UnRegAllCertFromIE(kDeviceId); };
  const auto registerNobody = [] { return dll.RegCertToIE(kDeviceId, "Nobody"); };

  ASSERT_TRUE(SetApplicationPresent(0, 1, true));
  const struct {
    int a, k;
    const char *name;
    const std::vector<uint8_t> *exchange, *signature;
  } containers[] = {{0, 0, "C1", &AliceDer(), nullptr},
                    {0, 1, "C2", &BobDer(), &CarolDer()},
                    {1, 0, "C3", &AcmeOrgDer(), &AliceRenewedDer()}};
  // Grows with the containers: 1 after C1, 3 after C2, 5 after C3. The expected number of opens
  // stays (1, 1) throughout, which is the point of the loop.
  size_t certificates = 0;
  for (const auto &c : containers) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PutContainer(0, c.a, c.k, c.name, c.exchange, c.signature));
    certificates += (c.exchange != nullptr ? 1 : 0) + (c.signature != nullptr ? 1 : 0);
    EXPECT_EQ(opensOf(registerAll), std::make_pair(1, 1));
    EXPECT_EQ(opensOf(registerAll), std::make_pair(1, 1)) << "replacing what the first call published";
    // No certificate has this subject, so there is nothing to publish and neither store is opened.
    // Moving the opening to the start of the call would break this expectation.
    EXPECT_EQ(opensOf(registerNobody), std::make_pair(0, 0));
    EXPECT_EQ(BindingsHere().size(), certificates);
    EXPECT_EQ(opensOf(removeAll), std::make_pair(1, 1));
    EXPECT_TRUE(BindingsHere().empty());
  }
  // The originals go back into the import table so that later calls of the library no longer pass
  // through the counters.
  qk_test::ReplaceImport(dll.module, "crypt32.dll", "CertOpenSystemStoreA",
                         reinterpret_cast<void *>(g_openSystemStore));
  qk_test::ReplaceImport(dll.module, "crypt32.dll", "CertOpenStore", reinterpret_cast<void *>(g_openStore));
}

// Cont1 has Alice as its exchange certificate, so a search for "Bob" leaves that container before
// reaching Bob in the signature place. Cont2 has no exchange certificate, nothing stops the search
// there, and Bob is published from Cont2.
TEST_F(CertsDll, TheSubjectFilterStopsAContainerAtAnExchangeCertificateOfAnotherName) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", nullptr, &BobDer()));
  ASSERT_CODE(dll.RegCertToIE(kDeviceId, "Bob"), 0);
  std::vector<ProbeCert> certs = PublishedCerts();
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0].subject, "Bob");
  EXPECT_EQ(certs[0].container, Units(Qualified("Cont2")));
  EXPECT_EQ(ProbeRecords(keyName_).names.size(), 3u);  // DevSN and both containers

  // A further registration by subject adds to what is published: Bob stays. A subject that matches
  // nothing still succeeds and changes nothing, while a null subject is refused with 132.
  ASSERT_CODE(dll.RegCertToIE(kDeviceId, "Alice"), 0);
  EXPECT_EQ(Subjects(PublishedCerts()), (std::vector<std::string>{"Alice", "Bob"}));
  ASSERT_CODE(dll.RegCertToIE(kDeviceId, "Nobody"), 0);
  EXPECT_EQ(PublishedCerts().size(), 2u);
  EXPECT_CODE(dll.RegCertToIE(kDeviceId, nullptr), 132);
}

// Undecodable bytes in the exchange place do not end the work on the container, unlike an exchange
// certificate of another name under a subject filter: Bob, the signature certificate of the same
// container, is still published.
TEST_F(CertsDll, UndecodableCertificateBytesAreSkipped) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &Garbage(), &BobDer()));
  EXPECT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  EXPECT_EQ(Subjects(PublishedCerts()), (std::vector<std::string>{"Bob"}));
}

TEST_F(CertsDll, RemovalWithdrawsWhatWasPublishedAsAnotherProcessSees) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), nullptr));
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  ASSERT_EQ(PublishedCerts().size(), 3u);
  EXPECT_CODE(dll.UnRegAllCertFromIE(kDeviceId), 0);
  EXPECT_TRUE(PublishedCerts().empty());
  EXPECT_FALSE(ProbeRecords(keyName_).present);
  // The records key went with the certificates, so a further removal, of everything or by subject,
  // reports 133 instead of succeeding with nothing to do.
  EXPECT_CODE(dll.UnRegAllCertFromIE(kDeviceId), 133);
  EXPECT_CODE(dll.UnRegCertFromIE(kDeviceId, "Alice"), 133);
}

TEST_F(CertsDll, RemovalBySubjectKeepsTheRecordsOfTheOthers) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), nullptr));
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  EXPECT_CODE(dll.UnRegCertFromIE(kDeviceId, "Alice"), 0);
  EXPECT_EQ(Subjects(PublishedCerts()), (std::vector<std::string>{"Bob", "Carol"}));
  // DevSN and the two containers: removal by subject takes the certificate but leaves the records,
  // even that of Alice's own container. The full removal below relies on them to find Bob and
  // Carol.
  EXPECT_EQ(ProbeRecords(keyName_).names.size(), 3u);
  // An unknown subject is a success without effect, whereas null is an error, as in registration
  // but with 133 instead of 132.
  EXPECT_CODE(dll.UnRegCertFromIE(kDeviceId, "Nobody"), 0);
  EXPECT_CODE(dll.UnRegCertFromIE(kDeviceId, nullptr), 133);
  EXPECT_CODE(dll.UnRegAllCertFromIE(kDeviceId), 0);
  EXPECT_TRUE(PublishedCerts().empty());
  EXPECT_FALSE(ProbeRecords(keyName_).present);
}

TEST_F(CertsDll, RemovalTakesARenewedCertificateAndItsPredecessor) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceRenewedDer(), &BobDer()));
  ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
  // The renewed certificate has the same subject but other bytes, so it does not replace the old
  // one and Alice is listed twice. The token now holds just the renewed one, yet the removal must
  // withdraw both.
  ASSERT_EQ(Subjects(PublishedCerts()), (std::vector<std::string>{"Alice", "Alice", "Bob"}));
  EXPECT_CODE(dll.UnRegAllCertFromIE(kDeviceId), 0);
  EXPECT_TRUE(PublishedCerts().empty());
}

TEST_F(CertsDll, ClearSecureStateSucceeds) {
  EXPECT_CODE(dll.ClearSecureState(), 0);
  EXPECT_CODE(dll.ClearSecureState(), 0);
}

// TK_ClearSecureState in a process that finds stand-ins of the two system
// libraries: Wine's DLL overrides for that program alone (in the registry,
// under its name) choose them, or take a library away.
struct SecureStateCase {
  // Also used as the name of the parameterised test, so it must be unique and may hold no spaces
  // or punctuation.
  const char *label;
  const char *folder;    // certs-fakes-with or certs-fakes-without
  const char *schannel;  // the override: "native,builtin" or "disabled"
  const char *wininet;
  const char *result;    // what the stand-ins answer
  const char *output;
};

// GoogleTest finds this through the parameter's namespace and prints the label in failure messages
// instead of the raw bytes of a struct of pointers.
void PrintTo(const SecureStateCase &c, std::ostream *os) { *os << c.label; }

constexpr char kProbeOverrides[] = "Software\\Wine\\AppDefaults\\secure_state_probe.exe\\DllOverrides";

class ClearSecureState : public ::testing::TestWithParam<SecureStateCase> {
 protected:
  // Runs after a failed assertion too, so the overrides do not outlive the test. After a skip the
  // key does not exist, and the ignored result covers that.
  void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, kProbeOverrides); }
};

TEST_P(ClearSecureState, CallsWhatIsThereAndAlwaysSucceeds) {
  // Wine's ntdll exports this function and that of Windows does not, so its absence means the DLL
  // overrides would have no effect.
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr)
    GTEST_SKIP() << "the stand-ins are chosen through Wine's DLL overrides";
  const SecureStateCase &c = GetParam();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kProbeOverrides, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // For REG_SZ the size has to include the terminating NUL, hence the + 1.
  RegSetValueExA(key, "schannel", 0, REG_SZ, reinterpret_cast<const BYTE *>(c.schannel), lstrlenA(c.schannel) + 1);
  RegSetValueExA(key, "wininet", 0, REG_SZ, reinterpret_cast<const BYTE *>(c.wininet), lstrlenA(c.wininet) + 1);
  RegCloseKey(key);
  // The overrides are looked up under the program's file name when it loads its libraries, so they
  // must be written before it starts. The probe has the same file name in both folders, which lets
  // one registry key serve all cases.
  const std::string output =
      RunProgram(std::string(c.folder) + "\\secure_state_probe.exe", "", {{"QK_FAKE_RESULT", c.result}});
  EXPECT_EQ(output, c.output);
}

const char kBothCalled[] = "CALL SslEmptyCacheA(null,0)\nCALL IncrementUrlCacheHeaderData(14)\nRESULT 0\n";
constexpr char kNative[] = "native,builtin";
constexpr char kDisabled[] = "disabled";

INSTANTIATE_TEST_SUITE_P(
    Systems, ClearSecureState,
    ::testing::Values(
        SecureStateCase{"BothPresent", "certs-fakes-with", kNative, kNative, "1", kBothCalled},
        SecureStateCase{"BothReportFalse", "certs-fakes-with", kNative, kNative, "0", kBothCalled},
        SecureStateCase{"NoSchannel", "certs-fakes-with", kDisabled, kNative, "1",
                        "CALL IncrementUrlCacheHeaderData(14)\nRESULT 0\n"},
        SecureStateCase{"NoWininet", "certs-fakes-with", kNative, kDisabled, "1",
                        "CALL SslEmptyCacheA(null,0)\nRESULT 0\n"},
        SecureStateCase{"NeitherFunction", "certs-fakes-without", kNative, kNative, "1", "RESULT 0\n"}),
    [](const ::testing::TestParamInfo<SecureStateCase> &info) { return std::string(info.param.label); });

// The three ways a command fails: a status word, a negative result, the
// token pulled just before it.
const struct {
  const char *label;
  // k counts commands from 1. The lambdas capture nothing, which is what allows them to convert to
  // plain function pointers.
  void (*arm)(uint32_t k);
} kFaultKinds[] = {
    {"status word", [](uint32_t k) { VtFailCommand(k, 0x6A82); }},
    {"negative result", [](uint32_t k) { VtFailCommandResult(k, -5); }},
    {"token pulled", [](uint32_t k) { VtPullCardAtCommand(k); }},
};

void PlugBackAfterFault() {
  // Faults are cleared first so that none is left armed for the cleanup calls. The token is
  // plugged back only if it is gone, since two of the three kinds leave it in place.
  VtClearFaults();
  if (VtTokenPresent(0) == 0) VtPlugBackToken(0, 0);
}

// Registration of every certificate and by subject, and removal of every
// certificate and by subject, each failed at each of its commands in each of
// the three ways: the result, no handle open, and in "MY" only what the
// call would publish, none of it when the call fails; a failed removal
// withdraws nothing.
TEST_F(CertsDll, FaultsAtEachCommandFailOrSkipAndLeaveNoHandleOpen) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), nullptr));
  const struct {
    const char *label;
    const char *subject;  // null: every certificate
  } kVariants[] = {{"every certificate", nullptr}, {"by subject", "Carol"}};
  auto registration = [&](const char *subject) {
    return subject ? dll.RegCertToIE(kDeviceId, subject) : dll.RegAllCertToIE(kDeviceId);
  };
  auto removal = [&](const char *subject) {
    return subject ? dll.UnRegCertFromIE(kDeviceId, subject) : dll.UnRegAllCertFromIE(kDeviceId);
  };
  for (const auto &variant : kVariants) {
    SCOPED_TRACE(variant.label);
    // A run without faults comes first: its logged commands give the number of rounds below and
    // the operation that each k hits. The log is cleared beforehand so that just this call is
    // counted.
    VtLogClear();
    VtClearFaults();
    ASSERT_CODE(registration(variant.subject), 0);
    const std::vector<int32_t> registered = CountedOps();
    const auto all = BindingsHere();
    // Alice and Bob from Cont1 and Carol from Cont2 make 3; the filter "Carol" leaves 1.
    ASSERT_EQ(all.size(), variant.subject ? 1u : 3u);
    ASSERT_CODE(dll.UnRegAllCertFromIE(kDeviceId), 0);
    ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
    // Removal rounds start from a full registration, even for the variant by subject, so their
    // reference is this snapshot and not all, which holds a single certificate in that variant.
    const auto everything = BindingsHere();
    VtLogClear();
    ASSERT_CODE(removal(variant.subject), 0);
    const std::vector<int32_t> removed = CountedOps();
    dll.UnRegAllCertFromIE(kDeviceId);
    ASSERT_TRUE(BindingsHere().empty());

    for (const auto &kind : kFaultKinds) {
      for (size_t k = 1; k <= registered.size(); ++k) {
        SCOPED_TRACE(std::string("registration, ") + kind.label + " at command " + std::to_string(k));
        VtClearFaults();
        kind.arm(static_cast<uint32_t>(k));
        // The expected result depends on which operation the fault hits: some failures are skipped
        // and the call still returns 0, others end it with 132.
        const int32_t expected = ExpectedResult(registered, k, 132);
        EXPECT_CODE(registration(variant.subject), expected);
        EXPECT_EQ(VtOpenHandleCount(), 0);
        PlugBackAfterFault();
        const auto published = BindingsHere();
        // A subset and not equality, because a skipped failure may cost some certificates while
        // the call succeeds. std::includes needs sorted ranges, which the sets provide.
        EXPECT_TRUE(std::includes(all.begin(), all.end(), published.begin(), published.end()));
        if (expected != 0) {
          EXPECT_TRUE(published.empty());
        }
        dll.UnRegAllCertFromIE(kDeviceId);
        ASSERT_TRUE(BindingsHere().empty());
      }
      for (size_t k = 1; k <= removed.size(); ++k) {
        SCOPED_TRACE(std::string("removal, ") + kind.label + " at command " + std::to_string(k));
        VtClearFaults();
        // The full registration runs before the fault is armed; otherwise the fault would strike a
        // registration command instead of the k-th command of the removal.
        ASSERT_CODE(dll.RegAllCertToIE(kDeviceId), 0);
        kind.arm(static_cast<uint32_t>(k));
        EXPECT_CODE(removal(variant.subject), ExpectedResult(removed, k, 133));
        EXPECT_EQ(VtOpenHandleCount(), 0);
        PlugBackAfterFault();
        // Equality, not a subset: a removal that is interrupted part way must leave both the
        // certificates and their bindings exactly as they were.
        EXPECT_EQ(BindingsHere(), everything);
        dll.UnRegAllCertFromIE(kDeviceId);
      }
    }
  }
}

}  // namespace
}  // namespace certs_test
