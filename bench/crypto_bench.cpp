// DES, two-key triple DES and MD5 against OpenSSL's libcrypto and
// libgcrypt, in one run, followed by the ratios.
//
// Block operations are measured with a key schedule built beforehand for
// all three libraries (DesKeySchedule, DES_key_schedule, a gcrypt cipher
// handle with its key set); key setup is measured on its own. Each block
// benchmark encrypts one 8-byte block in place, again and again, so every
// library runs the same dependent chain of single blocks. MD5 is measured
// one-shot over 16, 64, 1024 and 16384 bytes: Md5Digest, OpenSSL's MD5()
// and EVP_Digest, and gcry_md_hash_buffer.
//
// Ratios are throughput ratios (reference time / our time): above 1 means
// faster than the reference. Times are CPU times, the median when the run
// has repetitions.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "crypto/md5.h"

namespace {

// Keys that libgcrypt accepts (it refuses weak DES keys).
const uint8_t kKey16[16] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1,
                            0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};
const uint8_t kPlain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

void InitGcrypt() {
  if (!gcry_check_version(GCRYPT_VERSION)) {
    std::fprintf(stderr, "libgcrypt version mismatch\n");
    std::exit(1);
  }
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
}

gcry_cipher_hd_t GcryptHandle(int algo, const uint8_t *key, std::size_t keyLength) {
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_ECB, 0) != 0 || gcry_cipher_setkey(h, key, keyLength) != 0) {
    std::fprintf(stderr, "libgcrypt cipher setup failed\n");
    std::exit(1);
  }
  return h;
}

// K1 K2 K1: libgcrypt's triple DES takes three keys.
std::vector<uint8_t> GcryptTripleKey() {
  std::vector<uint8_t> k(24);
  std::memcpy(k.data(), kKey16, 16);
  std::memcpy(k.data() + 16, kKey16, 8);
  return k;
}

DES_key_schedule OpenSslSchedule(const uint8_t *key) {
  DES_key_schedule ks;
  DES_set_key_unchecked(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(key)), &ks);
  return ks;
}

// --- DES block -------------------------------------------------------------

void BM_DesBlock_QK(benchmark::State &state) {
  qk::DesKeySchedule ks;
  qk::DesScheduleKeys(&ks, kKey16, qk::DesDirection::kEncrypt);
  uint8_t block[8];
  std::memcpy(block, kPlain, 8);
  for (auto _ : state) {
    qk::DesRunBlock(ks, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 8);
  qk::DesWipeSchedule(&ks);
}

void BM_DesBlock_OpenSSL(benchmark::State &state) {
  DES_key_schedule ks = OpenSslSchedule(kKey16);
  DES_cblock block;
  std::memcpy(block, kPlain, 8);
  for (auto _ : state) {
    DES_ecb_encrypt(&block, &block, &ks, DES_ENCRYPT);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 8);
}

void BM_DesBlock_gcrypt(benchmark::State &state) {
  gcry_cipher_hd_t h = GcryptHandle(GCRY_CIPHER_DES, kKey16, 8);
  uint8_t block[8];
  std::memcpy(block, kPlain, 8);
  for (auto _ : state) {
    gcry_cipher_encrypt(h, block, 8, nullptr, 0);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 8);
  gcry_cipher_close(h);
}

// --- Two-key triple DES block ----------------------------------------------

void BM_TripleDesBlock_QK(benchmark::State &state) {
  qk::DesKeySchedule ks;
  qk::TripleDesScheduleKeys(&ks, kKey16);
  uint8_t block[8];
  std::memcpy(block, kPlain, 8);
  for (auto _ : state) {
    qk::DesRunBlock(ks, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 8);
  qk::DesWipeSchedule(&ks);
}

void BM_TripleDesBlock_OpenSSL(benchmark::State &state) {
  DES_key_schedule k1 = OpenSslSchedule(kKey16);
  DES_key_schedule k2 = OpenSslSchedule(kKey16 + 8);
  DES_cblock block;
  std::memcpy(block, kPlain, 8);
  for (auto _ : state) {
    DES_ecb3_encrypt(&block, &block, &k1, &k2, &k1, DES_ENCRYPT);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 8);
}

void BM_TripleDesBlock_gcrypt(benchmark::State &state) {
  const std::vector<uint8_t> key = GcryptTripleKey();
  gcry_cipher_hd_t h = GcryptHandle(GCRY_CIPHER_3DES, key.data(), key.size());
  uint8_t block[8];
  std::memcpy(block, kPlain, 8);
  for (auto _ : state) {
    gcry_cipher_encrypt(h, block, 8, nullptr, 0);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 8);
  gcry_cipher_close(h);
}

// --- Key setup, for information --------------------------------------------

void BM_DesKeySetup_QK(benchmark::State &state) {
  qk::DesKeySchedule ks;
  for (auto _ : state) {
    qk::DesScheduleKeys(&ks, kKey16, qk::DesDirection::kEncrypt);
    benchmark::DoNotOptimize(ks);
  }
  qk::DesWipeSchedule(&ks);
}

void BM_DesKeySetup_OpenSSL(benchmark::State &state) {
  DES_key_schedule ks;
  for (auto _ : state) {
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(kKey16)), &ks);
    benchmark::DoNotOptimize(ks);
  }
}

void BM_DesKeySetup_gcrypt(benchmark::State &state) {
  gcry_cipher_hd_t h = GcryptHandle(GCRY_CIPHER_DES, kKey16, 8);
  for (auto _ : state) benchmark::DoNotOptimize(gcry_cipher_setkey(h, kKey16, 8));
  gcry_cipher_close(h);
}

void BM_TripleDesKeySetup_QK(benchmark::State &state) {
  qk::DesKeySchedule ks;
  for (auto _ : state) {
    qk::TripleDesScheduleKeys(&ks, kKey16);
    benchmark::DoNotOptimize(ks);
  }
  qk::DesWipeSchedule(&ks);
}

void BM_TripleDesKeySetup_OpenSSL(benchmark::State &state) {
  DES_key_schedule k1;
  DES_key_schedule k2;
  for (auto _ : state) {
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(kKey16)), &k1);
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(kKey16 + 8)), &k2);
    benchmark::DoNotOptimize(k1);
    benchmark::DoNotOptimize(k2);
  }
}

void BM_TripleDesKeySetup_gcrypt(benchmark::State &state) {
  const std::vector<uint8_t> key = GcryptTripleKey();
  gcry_cipher_hd_t h = GcryptHandle(GCRY_CIPHER_3DES, key.data(), key.size());
  for (auto _ : state) benchmark::DoNotOptimize(gcry_cipher_setkey(h, key.data(), key.size()));
  gcry_cipher_close(h);
}

// --- MD5 -------------------------------------------------------------------

std::vector<uint8_t> Message(std::size_t n) {
  std::vector<uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
  return m;
}

void BM_Md5_QK(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(static_cast<std::size_t>(state.range(0)));
  uint8_t out[16];
  for (auto _ : state) {
    qk::Md5Digest(m.data(), static_cast<uint32_t>(m.size()), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Md5_OpenSSL(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(static_cast<std::size_t>(state.range(0)));
  uint8_t out[16];
  for (auto _ : state) {
    MD5(m.data(), m.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Md5_OpenSSL_EVP(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(static_cast<std::size_t>(state.range(0)));
  uint8_t out[16];
  const EVP_MD *md = EVP_md5();
  for (auto _ : state) {
    EVP_Digest(m.data(), m.size(), out, nullptr, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Md5_gcrypt(benchmark::State &state) {
  const std::vector<uint8_t> m = Message(static_cast<std::size_t>(state.range(0)));
  uint8_t out[16];
  for (auto _ : state) {
    gcry_md_hash_buffer(GCRY_MD_MD5, out, m.data(), m.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_DesBlock_QK);
BENCHMARK(BM_DesBlock_OpenSSL);
BENCHMARK(BM_DesBlock_gcrypt);
BENCHMARK(BM_TripleDesBlock_QK);
BENCHMARK(BM_TripleDesBlock_OpenSSL);
BENCHMARK(BM_TripleDesBlock_gcrypt);
BENCHMARK(BM_DesKeySetup_QK);
BENCHMARK(BM_DesKeySetup_OpenSSL);
BENCHMARK(BM_DesKeySetup_gcrypt);
BENCHMARK(BM_TripleDesKeySetup_QK);
BENCHMARK(BM_TripleDesKeySetup_OpenSSL);
BENCHMARK(BM_TripleDesKeySetup_gcrypt);
#define QK_MD5_SIZES Arg(16)->Arg(64)->Arg(1024)->Arg(16384)
BENCHMARK(BM_Md5_QK)->QK_MD5_SIZES;
BENCHMARK(BM_Md5_OpenSSL)->QK_MD5_SIZES;
BENCHMARK(BM_Md5_OpenSSL_EVP)->QK_MD5_SIZES;
BENCHMARK(BM_Md5_gcrypt)->QK_MD5_SIZES;

// Passes every run on to the console and keeps each benchmark's CPU time
// per iteration (the median aggregate wins over single runs).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      const double ns = r.GetAdjustedCPUTime() * TimeUnitToNs(r.time_unit);
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") {
          ns_[name] = ns;
          median_.insert(name);
        }
      } else if (median_.count(name) == 0) {
        ns_[name] = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time per iteration in nanoseconds, or 0 when the benchmark did not run.
  double Ns(const std::string &name) const {
    const auto it = ns_.find(name);
    return it == ns_.end() ? 0.0 : it->second;
  }

 private:
  static double TimeUnitToNs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1.0;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1.0;
  }
  std::map<std::string, double> ns_;
  std::set<std::string> median_;
};

void PrintRatio(const RatioReporter &rep, const char *label, const std::string &ours, const std::string &ref,
                double target) {
  const double a = rep.Ns(ours);
  const double b = rep.Ns(ref);
  if (a <= 0 || b <= 0) return;
  const double ratio = b / a;
  if (target > 0) {
    std::printf("  %-44s %6.2f  (target >= %.2f: %s)\n", label, ratio, target, ratio >= target ? "met" : "NOT met");
  } else {
    std::printf("  %-44s %6.2f\n", label, ratio);
  }
}

// Block operations: against each reference, then against the faster one.
void PrintBlockRatios(const RatioReporter &rep, const char *what, const std::string &base) {
  const std::string ours = base + "_QK";
  const std::string ossl = base + "_OpenSSL";
  const std::string gcry = base + "_gcrypt";
  PrintRatio(rep, (std::string(what) + " vs OpenSSL").c_str(), ours, ossl, 0);
  PrintRatio(rep, (std::string(what) + " vs libgcrypt").c_str(), ours, gcry, 0);
  const double o = rep.Ns(ossl);
  const double g = rep.Ns(gcry);
  if (o > 0 && g > 0) {
    PrintRatio(rep, (std::string(what) + " vs the faster reference").c_str(), ours, o <= g ? ossl : gcry, 1.0);
  }
}

}  // namespace

int main(int argc, char **argv) {
  InitGcrypt();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nThroughput ratios (reference time / QK_KeyDev time; above 1 is faster):\n");
  PrintBlockRatios(reporter, "DES block", "BM_DesBlock");
  PrintBlockRatios(reporter, "triple-DES block", "BM_TripleDesBlock");
  PrintRatio(reporter, "DES key setup vs OpenSSL", "BM_DesKeySetup_QK", "BM_DesKeySetup_OpenSSL", 0);
  PrintRatio(reporter, "DES key setup vs libgcrypt", "BM_DesKeySetup_QK", "BM_DesKeySetup_gcrypt", 0);
  PrintRatio(reporter, "triple-DES key setup vs OpenSSL", "BM_TripleDesKeySetup_QK", "BM_TripleDesKeySetup_OpenSSL",
             0);
  PrintRatio(reporter, "triple-DES key setup vs libgcrypt", "BM_TripleDesKeySetup_QK",
             "BM_TripleDesKeySetup_gcrypt", 0);
  for (const char *size : {"16", "64", "1024", "16384"}) {
    const std::string s = size;
    const bool targeted = s == "64" || s == "16384";
    PrintRatio(reporter, ("MD5 " + s + " bytes vs OpenSSL MD5()").c_str(), "BM_Md5_QK/" + s, "BM_Md5_OpenSSL/" + s,
               targeted ? 0.85 : 0);
    PrintRatio(reporter, ("MD5 " + s + " bytes vs OpenSSL EVP").c_str(), "BM_Md5_QK/" + s,
               "BM_Md5_OpenSSL_EVP/" + s, 0);
    PrintRatio(reporter, ("MD5 " + s + " bytes vs libgcrypt").c_str(), "BM_Md5_QK/" + s, "BM_Md5_gcrypt/" + s, 0);
  }
  return 0;
}
