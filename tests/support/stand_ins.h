// Test stand-ins for the platform seams of the host build: a registry and a
// certificate store that tests can look into, reset and make fail, stand-ins
// of the system libraries that record their calls, and a system without the
// reader library. Each is put in place of the host binding (the seams'
// HostReplace hooks) by its Reset, which every test that uses it calls
// first; the product never links them.
//
// Registry and store behave as the host's in-memory ones
// (platform/memory_registry.h, platform/memory_cert_store.h); an injected
// registry fault answers 1021 (ERROR_KEY_DELETED, as good as any).
//
// System services: "Schannel.dll" with "SslEmptyCacheA" and "wininet.dll"
// with "IncrementUrlCacheHeaderData"; either can be made missing or made to
// return false, and every call is recorded.
#ifndef QK_TESTS_SUPPORT_STAND_INS_H
#define QK_TESTS_SUPPORT_STAND_INS_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cert_store.h"
#include "platform/memory_cert_store.h"
#include "platform/memory_registry.h"

namespace stand_ins {

// ---- registry --------------------------------------------------------------
enum class RegistryOp { kCreateKey, kOpenKey, kSetValue, kEnumValue, kDeleteKey };
using RegistryValue = qk::MemoryRegistry::Value;

void RegistryReset();  // no keys, no faults
bool RegistryKeyExists(const std::string &path);
std::vector<RegistryValue> RegistryValues(const std::string &path);
std::vector<std::string> RegistryKeys();
// Sets a value of any type directly, creating the key.
void RegistryPut(const std::string &path, const std::string &name, uint32_t type, const std::string &data);
int32_t RegistryOpenKeyCount();  // keys opened and not yet closed
// The nth call of op from now (1 = the next) and the count - 1 after it fail;
// a negative count fails every call from the nth on.
void RegistryFail(RegistryOp op, int32_t nth, int32_t count = 1);
int32_t RegistryCallCount(RegistryOp op);  // calls since the last reset

// ---- certificate store -----------------------------------------------------
enum class StoreOp { kOpen, kCreateContext, kSetKeyProvInfo, kAdd, kDelete };
using StoreCert = qk::MemoryCertStore::Cert;

void StoreReset();  // empty store, no faults
std::vector<StoreCert> StoreCerts();  // in the store's order
// Puts a certificate in "MY" as another program would; info may be null, and
// either name in it may be null.
bool StorePut(const std::vector<uint8_t> &der, const qk::KeyProvInfo *info);
int32_t StoreOpenCount();     // stores opened and not yet closed
int32_t StoreCallCount(StoreOp op);  // calls since the last reset, failed ones included
int32_t StoreContextCount();  // contexts handed out and not yet released
void StoreFail(StoreOp op, int32_t nth, int32_t count = 1);

// ---- system services -------------------------------------------------------
void SystemReset();  // both libraries present, functions return true
void SystemSetLibraryMissing(const std::string &file, bool missing);
void SystemSetFunctionMissing(const std::string &function, bool missing);
void SystemSetFunctionResult(const std::string &function, bool result);
// "SslEmptyCacheA(null,0)" or "IncrementUrlCacheHeaderData(14)", in order.
std::vector<std::string> SystemCalls();
int32_t SystemLoadedCount();  // libraries loaded and not yet freed
uint32_t SystemSslStateCount();  // counter 14 as the stand-in keeps it

// ---- reader library --------------------------------------------------------
// False: the next attach finds no qkreader.dll, as on a system without it;
// true: the host's reader library again.
void SetReaderLibraryInstalled(bool installed);

// A reader library loaded at the first use, as the 64-bit DLL's is, put in
// place for the next attach (SetReaderLibraryInstalled(true) puts the host's
// back). It answers with the host's entry points while installed, with none
// otherwise; installed can change at any time, and the loads and releases
// it saw are counted.
struct FirstUseReader {
  std::atomic<int32_t> loads{0};
  std::atomic<int32_t> releases{0};
  std::atomic<bool> installed{true};
};
FirstUseReader &UseFirstUseReaderLibrary();

}  // namespace stand_ins

#endif
