// Certificate publication under Wine against the number of certificates
// already in the user's "MY" store: TK_RegAllCertToIE of a token with two
// certificates (both already published, so each call replaces them, as a
// repeated registration does) and TK_UnRegAllCertFromIE of them (each
// removal timed after an untimed registration). QK_KeyDev.dll, and beside
// it QK_KeyDev_before.dll when that is there (an earlier build, which
// scripts/bench.sh copies in), run side by side in the same rounds, one
// size of "MY" after the other; every function is taken by export number.
// Run it in a Wine prefix of its own: it empties the user's "MY".
//
//   certs_bench_win32 [--rounds=N] [--min-time=SECONDS] [--sizes=0,10,50]
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rounds.h"
#include "support/keydev_dll.h"
#include "test_certs.h"
#include "vtoken_control.h"

namespace {

constexpr uint32_t kDevice = 0x5EB0CE27;
constexpr uint8_t kSerial[4] = {0x0A, 0x1B, 0x2C, 0x3D};
constexpr char kDeviceName[] = "QKVT\\Bench Reader\\CertsBench";
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// With this many certificates in "MY", a registration must take at most
// this share of the earlier build's time.
constexpr int kTargetSize = 50;
constexpr double kTargetRatio = 0.6;
constexpr double kRoundTripSeconds = 5e-3;  // a real token's card command

// The length of the DER element at der[at] and where its content starts, or
// false when it does not fit.
bool Element(const std::vector<uint8_t> &der, size_t at, size_t *content, size_t *length) {
  if (at + 2 > der.size()) return false;
  size_t n = der[at + 1];
  size_t head = 2;
  if (n & 0x80) {
    const size_t bytes = n & 0x7F;
    if (bytes == 0 || bytes > 3 || at + 2 + bytes > der.size()) return false;
    n = 0;
    for (size_t i = 0; i < bytes; ++i) n = n << 8 | der[at + 2 + i];
    head += bytes;
  }
  if (at + head + n > der.size()) return false;
  *content = at + head;
  *length = n;
  return true;
}

// Another certificate made from der: the same but for the last bytes of its
// serial number, so that "MY" takes it as a certificate of its own (the
// signature no longer matches, which a store does not check). Empty when
// the bytes are not laid out as expected.
std::vector<uint8_t> WithSerial(const std::vector<uint8_t> &der, uint32_t number) {
  size_t tbs = 0, length = 0, at = 0;
  if (!Element(der, 0, &tbs, &length) || !Element(der, tbs, &at, &length)) return {};
  if (der[at] == 0xA0) {  // the version
    size_t content = 0;
    if (!Element(der, at, &content, &length)) return {};
    at = content + length;
  }
  size_t serial = 0;
  if (der[at] != 0x02 || !Element(der, at, &serial, &length) || length < 4) return {};
  std::vector<uint8_t> out = der;
  for (int i = 0; i < 3; ++i) out[serial + length - 1 - i] = static_cast<uint8_t>(number >> (8 * i));
  return out;
}

// The current user's registry store of "MY", where the filler certificates
// go straight in.
HCERTSTORE OpenMyRegistryStore() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "MY");
}

// Keeps "MY" at a given number of filler certificates.
class Fillers {
 public:
  explicit Fillers(const std::vector<uint8_t> &model) : model_(model) {}

  bool Empty() {
    HCERTSTORE store = OpenMyRegistryStore();
    if (store == nullptr) return false;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(store, nullptr))
      CertDeleteCertificateFromStore(cert);
    CertCloseStore(store, 0);
    count_ = 0;
    return true;
  }

  bool Set(int count) {
    HCERTSTORE store = OpenMyRegistryStore();
    if (store == nullptr) return false;
    bool ok = true;
    for (; ok && count_ < count; ++count_) {
      const std::vector<uint8_t> der = WithSerial(model_, static_cast<uint32_t>(count_ + 1));
      ok = !der.empty() && CertAddEncodedCertificateToStore(store, kEncoding, der.data(),
                                                             static_cast<DWORD>(der.size()),
                                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    }
    for (; ok && count_ > count; --count_) {
      const std::vector<uint8_t> der = WithSerial(model_, static_cast<uint32_t>(count_));
      PCCERT_CONTEXT wanted = CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size()));
      PCCERT_CONTEXT found =
          wanted ? CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_EXISTING, wanted, nullptr) : nullptr;
      CertFreeCertificateContext(wanted);
      ok = found != nullptr && CertDeleteCertificateFromStore(found);
    }
    CertCloseStore(store, 0);
    return ok;
  }

 private:
  std::vector<uint8_t> model_;
  int count_ = 0;
};

struct Options {
  int rounds = 9;
  double minTime = 0.2;
  std::vector<int> sizes = {0, 10, 25, 50, 100};
};

bool Parse(int argc, char **argv, Options &options) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0) {
      options.rounds = (std::max)(1, std::atoi(a.c_str() + 9));
    } else if (a.rfind("--min-time=", 0) == 0) {
      options.minTime = std::atof(a.c_str() + 11);
    } else if (a.rfind("--sizes=", 0) == 0) {
      options.sizes.clear();
      for (const char *p = a.c_str() + 8; *p != '\0';) {
        options.sizes.push_back(std::atoi(p));
        p = std::strchr(p, ',');
        if (p == nullptr) break;
        ++p;
      }
    } else {
      std::fprintf(stderr, "certs_bench_win32: unknown argument %s (--rounds=N, --min-time=SECONDS, --sizes=A,B)\n",
                   argv[i]);
      return false;
    }
  }
  return true;
}

struct Side {
  std::string name;
  KeyDevDll dll;
};

// The two cases of a side at one size of "MY".
void AddCases(rounds::Rounds &run, Side &side) {
  KeyDevDll *dll = &side.dll;
  run.Add(side.name + "/register", [dll](int64_t iterations, std::string &error) {
    if (dll->RegAllCertToIE(kDevice) != 0) {  // not timed: the certificates published
      error = "TK_RegAllCertToIE failed";
      return -1.0;
    }
    const double start = rounds::WallSeconds();
    for (int64_t i = 0; i < iterations; ++i) {
      if (dll->RegAllCertToIE(kDevice) != 0) {
        error = "TK_RegAllCertToIE failed";
        return -1.0;
      }
    }
    return rounds::WallSeconds() - start;
  });
  run.Add(side.name + "/unregister", [dll](int64_t iterations, std::string &error) {
    double seconds = 0;
    for (int64_t i = 0; i < iterations; ++i) {
      if (dll->RegAllCertToIE(kDevice) != 0) {
        error = "TK_RegAllCertToIE failed";
        return -1.0;
      }
      const double start = rounds::WallSeconds();
      const int32_t result = dll->UnRegAllCertFromIE(kDevice);
      seconds += rounds::WallSeconds() - start;
      if (result != 0) {
        error = "TK_UnRegAllCertFromIE failed";
        return -1.0;
      }
    }
    return seconds;
  });
}

bool PrepareToken() {
  char base[MAX_PATH];
  if (GetTempPathA(MAX_PATH, base) == 0) return false;
  const std::string folder = std::string(base) + "certs-bench-" + std::to_string(GetCurrentProcessId());
  const std::vector<uint8_t> &alice = certs_test::AliceDer();
  const std::vector<uint8_t> &bob = certs_test::BobDer();
  return VtSetImageDir(folder.c_str()) == VT_OK && VtResetFolder(0) == VT_OK &&
         VtPlugTokenEx(0, kDevice, kSerial, kDeviceName) == VT_OK && VtSetApplicationPresent(0, 0, 1) == VT_OK &&
         VtPutContainer(0, 0, 0, "Cont1", alice.data(), static_cast<uint32_t>(alice.size()), bob.data(),
                        static_cast<uint32_t>(bob.size())) == VT_OK;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!Parse(argc, argv, options)) return 2;
  std::vector<Side> sides(1);
  sides[0].name = "after";
  if (!sides[0].dll.Load("QK_KeyDev.dll")) {
    std::printf("certs_bench_win32: cannot load QK_KeyDev.dll\n");
    return 1;
  }
  if (GetFileAttributesA("QK_KeyDev_before.dll") != INVALID_FILE_ATTRIBUTES) {
    sides.emplace_back();
    sides[1].name = "before";
    if (!sides[1].dll.Load("QK_KeyDev_before.dll")) {
      std::printf("certs_bench_win32: cannot load QK_KeyDev_before.dll\n");
      return 1;
    }
  }
  Fillers fillers(certs_test::CarolDer());
  if (!PrepareToken() || !fillers.Empty()) {
    std::printf("certs_bench_win32: cannot prepare the token or empty \"MY\"\n");
    return 1;
  }
  VtClearFaults();
  sides[0].dll.RegAllCertToIE(kDevice);
  VtClearFaults();
  sides[0].dll.RegAllCertToIE(kDevice);
  const uint32_t commands = VtCommandCount();
  std::printf("certs: %s; a token with 2 certificates, %u card commands per TK_RegAllCertToIE; %d rounds, "
              "batches of at least %.2f s\n",
              sides.size() > 1 ? "QK_KeyDev.dll (after) and QK_KeyDev_before.dll (before)" : "QK_KeyDev.dll",
              commands, options.rounds, options.minTime);

  std::printf("\n| certificates in MY | register after, ms | register before, ms | after/before | "
              "unregister after, ms | unregister before, ms | after/before | host ms per command (after) |"
              " of 5 ms |\n|---|---|---|---|---|---|---|---|---|\n");
  int missed = 0;
  for (int size : options.sizes) {
    if (!fillers.Set(size)) {
      std::printf("certs_bench_win32: cannot put %d certificates in \"MY\"\n", size);
      return 1;
    }
    rounds::Rounds run;
    for (Side &side : sides) AddCases(run, side);
    run.Run(options.rounds, options.minTime);
    for (const rounds::Case &c : run.cases())
      if (!c.error.empty()) std::printf("%s: %s\n", c.name.c_str(), c.error.c_str());
    const rounds::Spread reg = run.Time("after/register");
    const rounds::Spread regRatio = run.Ratio("after/register", "before/register");
    const rounds::Spread unreg = run.Time("after/unregister");
    const rounds::Spread unregRatio = run.Ratio("after/unregister", "before/unregister");
    const double perCommand = reg.valid && commands != 0 ? reg.median / commands : 0;
    std::printf("| %d | %s | %s | %s | %s | %s | %s | %.3f | %.1f%% |\n", size, rounds::Format(reg, 1e3, 2).c_str(),
                rounds::Format(run.Time("before/register"), 1e3, 2).c_str(), rounds::Format(regRatio, 1, 3).c_str(),
                rounds::Format(unreg, 1e3, 2).c_str(), rounds::Format(run.Time("before/unregister"), 1e3, 2).c_str(),
                rounds::Format(unregRatio, 1, 3).c_str(), perCommand * 1e3, 100 * perCommand / kRoundTripSeconds);
    if (size == kTargetSize && sides.size() > 1) {
      const char *verdict = rounds::Verdict(regRatio, kTargetRatio, true);
      if (std::strcmp(verdict, "NOT met") == 0) ++missed;
      std::printf("|  | target: register after/before <= %.2f with %d in MY: %s |  |  |  |  |  |  |  |\n", kTargetRatio,
                  kTargetSize, verdict);
    }
  }
  sides[0].dll.UnRegAllCertFromIE(kDevice);
  fillers.Empty();
  std::printf("\n%d target(s) not met.\n", missed);
  return 0;
}
