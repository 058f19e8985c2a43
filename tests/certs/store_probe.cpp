// store_probe: what another program of the user sees of the published
// certificates and of the device records, printed one item a line. Texts
// that may hold any byte are printed as hex.
//
//   store_probe certs            CERT subject=<text> sha1=<hex> prov=<none|info>
//                                container=<UTF-16 units, 4 hex digits each>
//                                provider=<UTF-16 units> type=<n> keyspec=<n>
//   store_probe records NAME     KEY absent, or KEY present and one
//                                VALUE name=<hex> type=<n> data=<hex> a value
//                                of HKCU\SOFTWARE\ZEDEDEVI\NAME
//   store_probe purge PROVIDER   deletes, for good, every certificate of "MY"
//                                bound to that provider; prints PURGED <n>
//   store_probe drop NAME        deletes HKCU\SOFTWARE\ZEDEDEVI\NAME
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const void *data, size_t length) {
  std::string text;
  char two[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02X", static_cast<const uint8_t *>(data)[i]);
    text += two;
  }
  return text;
}

std::string Units(const WCHAR *name) {
  std::string text;
  char four[5];
  for (; name != nullptr && *name != 0; ++name) {
    std::snprintf(four, sizeof four, "%04X", static_cast<unsigned>(*name));
    text += four;
  }
  return text;
}

bool ProviderInfo(PCCERT_CONTEXT cert, std::vector<BYTE> *buffer) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return false;
  buffer->assign(size + 8, 0);
  return CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer->data(), &size) != FALSE;
}

int ListCerts() {
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  if (store == nullptr) {
    std::printf("ERROR store\n");
    return 1;
  }
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store, cert)) {
    char subject[256] = {};
    CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, subject, sizeof subject);
    BYTE sha1[20] = {};
    DWORD sha1Size = sizeof sha1;
    CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, sha1, &sha1Size);
    std::printf("CERT subject=%s sha1=%s", subject, Hex(sha1, sha1Size).c_str());
    std::vector<BYTE> buffer;
    if (ProviderInfo(cert, &buffer)) {
      const auto *info = reinterpret_cast<const CRYPT_KEY_PROV_INFO *>(buffer.data());
      std::printf(" prov=info container=%s provider=%s type=%lu keyspec=%lu", Units(info->pwszContainerName).c_str(),
                  Units(info->pwszProvName).c_str(), static_cast<unsigned long>(info->dwProvType),
                  static_cast<unsigned long>(info->dwKeySpec));
    } else {
      std::printf(" prov=none");
    }
    std::printf("\n");
  }
  CertCloseStore(store, 0);
  return 0;
}

std::string KeyPath(const char *name) { return std::string("SOFTWARE\\ZEDEDEVI\\") + name; }

int ListRecords(const char *name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    std::printf("KEY absent\n");
    return 0;
  }
  std::printf("KEY present\n");
  for (DWORD index = 0;; ++index) {
    char valueName[600] = {};
    DWORD nameSize = sizeof valueName;
    BYTE data[1024] = {};
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, index, valueName, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    std::printf("VALUE name=%s type=%lu data=%s\n", Hex(valueName, nameSize).c_str(), static_cast<unsigned long>(type),
                Hex(data, dataSize).c_str());
  }
  RegCloseKey(key);
  return 0;
}

int Purge(const char *provider) {
  WCHAR wide[256] = {};
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, provider, -1, wide, 256);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "MY");
  if (store == nullptr) {
    std::printf("ERROR store\n");
    return 1;
  }
  int purged = 0;
  // Each deletion ends a walk; the next starts from the beginning.
  for (bool deleted = true; deleted;) {
    deleted = false;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(store, cert)) {
      std::vector<BYTE> buffer;
      if (!ProviderInfo(cert, &buffer)) continue;
      const auto *info = reinterpret_cast<const CRYPT_KEY_PROV_INFO *>(buffer.data());
      if (info->pwszProvName == nullptr || lstrcmpW(info->pwszProvName, wide) != 0) continue;
      deleted = CertDeleteCertificateFromStore(cert) != FALSE;
      if (deleted) ++purged;
      break;
    }
  }
  CertCloseStore(store, 0);
  std::printf("PURGED %d\n", purged);
  return 0;
}

int Drop(const char *name) {
  const LONG rc = RegDeleteKeyA(HKEY_CURRENT_USER, KeyPath(name).c_str());
  std::printf("DROPPED %ld\n", static_cast<long>(rc));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "certs") == 0) return ListCerts();
  if (argc == 3 && std::strcmp(argv[1], "records") == 0) return ListRecords(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "purge") == 0) return Purge(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "drop") == 0) return Drop(argv[2]);
  std::fprintf(stderr, "usage: store_probe certs | records NAME | purge PROVIDER | drop NAME\n");
  return 2;
}
