// Puts applications, key containers and certificates on a virtual token, in
// the layout the library reads: the ApplicationListFile under the master
// file, per application AD01/AD02 the ApplicationInfoFile with its container
// records, per container DF11.. its ExchangeCertFile EF01 and
// SignatureCertFile EF02, all as sized files.
#ifndef QK_TESTS_CERTS_TOKEN_LAYOUT_H
#define QK_TESTS_CERTS_TOKEN_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace certs_test {

using Bytes = std::vector<uint8_t>;

// A sized file's bytes: the stored length (by default data.size()), high
// byte first, then the data.
Bytes Sized(const Bytes &data, int32_t storedLength = -1);

// Sets the "present" value of application a (0 or 1) in the list; the
// application directory is made when it is missing.
bool SetApplicationPresent(int slot, int a, bool present);

// Writes container k of application a: its record (name, flags) and its
// certificate files. A null certificate clears its flag and leaves no file.
bool PutContainer(int slot, int a, int k, const std::string &name, const Bytes *exchange, const Bytes *signature);

// The record only: flags set independently of the files.
bool PutContainerRecord(int slot, int a, int k, const std::string &name, bool exchangeFlag, bool signatureFlag);

// A whole file of any content under the master file (made or remade so that
// it holds the bytes), e.g. a certificate file with a hostile length.
bool PutRawFile(int slot, const std::string &path, const Bytes &content, uint32_t size = 0);

std::string ApplicationPath(int a);                // "AD01" / "AD02"
std::string ContainerPath(int a, int k);           // "AD01/DF11" ...
std::string CertPath(int a, int k, bool exchange); // ".../EF01" or ".../EF02"

}  // namespace certs_test

#endif
