// Host build only: the in-memory stand-ins behind the registry, certificate
// store and system-services seams, and the hooks through which tests look
// into them, reset them and make their calls fail.
//
// Registry: keys and value names compare without regard to ASCII case, as
// Windows compares them; a value set again keeps its place; values are
// listed in the order they were first set. Errors are Windows' codes
// (2 not found, 234 name does not fit, 259 no more values).
//
// Certificate store: one "MY" for the process. A certificate is DER X.509;
// the decoder takes the outer Certificate, TBSCertificate and subject Name
// apart (tags and lengths checked, no signature or extension checked).
// Adding the same DER bytes again replaces the entry in place. The simple
// display name is the subject's first commonName, else organizationalUnit,
// else organization, else emailAddress, else its first attribute; string
// bytes are taken as they are (BMPString units above 0x7F become '?').
//
// System services: "Schannel.dll" with "SslEmptyCacheA" and "wininet.dll"
// with "IncrementUrlCacheHeaderData"; either can be made missing or made to
// return false, and every call is recorded.
#ifndef QK_CERTS_HOST_STAND_INS_H
#define QK_CERTS_HOST_STAND_INS_H

#if !defined(_WIN32)

#include <cstdint>
#include <string>
#include <vector>

#include "certs/cert_store.h"

namespace qk::host {

// ---- registry --------------------------------------------------------------
enum class RegistryOp { kCreateKey, kOpenKey, kSetValue, kEnumValue, kDeleteKey };

struct RegistryValue {
  std::string name;
  uint32_t type;
  std::string data;  // the bytes set, zero byte included for REG_SZ
};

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

struct StoreCert {
  std::vector<uint8_t> der;
  std::string simpleName;
  bool hasKeyProvInfo;
  std::u16string containerName;  // empty with hasContainerName false: absent
  bool hasContainerName;
  std::u16string providerName;
  bool hasProviderName;
  uint32_t provType;
  uint32_t flags;
  uint32_t keySpec;
};

void StoreReset();  // empty store, no faults
std::vector<StoreCert> StoreCerts();  // in the store's order
// Puts a certificate in "MY" as another program would; info may be null, and
// either name in it may be null.
bool StorePut(const std::vector<uint8_t> &der, const KeyProvInfo *info);
int32_t StoreOpenCount();     // stores opened and not yet closed
int32_t StoreContextCount();  // contexts handed out and not yet released
void StoreFail(StoreOp op, int32_t nth, int32_t count = 1);

// The decoder of the stand-in, for tools and tests: false when der is not a
// certificate.
bool DecodeSimpleDisplayName(const uint8_t *der, int32_t length, std::string *name);

// ---- system services -------------------------------------------------------
void SystemReset();  // both libraries present, functions return true
void SystemSetLibraryMissing(const std::string &file, bool missing);
void SystemSetFunctionMissing(const std::string &function, bool missing);
void SystemSetFunctionResult(const std::string &function, bool result);
// "SslEmptyCacheA(null,0)" or "IncrementUrlCacheHeaderData(14)", in order.
std::vector<std::string> SystemCalls();
int32_t SystemLoadedCount();  // libraries loaded and not yet freed
uint32_t SystemSslStateCount();  // counter 14 as the stand-in keeps it

}  // namespace qk::host

#endif

#endif
