// What the native certificate tests share: the library fixture with a token
// in slot 0 of a known serial and reader name, and views of the registry,
// the store and the card traffic.
#ifndef QK_TESTS_CERTS_CERT_TEST_SUPPORT_H
#define QK_TESTS_CERTS_CERT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certs/token_layout.h"
#include "support/library_fixture.h"
#include "support/stand_ins.h"

namespace certs_test {

constexpr uint32_t kDeviceId = 0x1234ABCD;
constexpr uint8_t kSerial[4] = {0x0A, 0x1B, 0x2C, 0x3D};
constexpr char kSerialText[] = "0A1B2C3D";
constexpr char kDeviceName[] = "QKVT\\Reader One\\DevA";
constexpr char kKeyPath[] = "SOFTWARE\\ZEDEDEVI\\DevA";
constexpr char kProvider[] = "LUMAQ SKF CSP For QK Provider";

// The QualifiedContainerName of a container of the test token.
std::string Qualified(const std::string &container, const char *serialText = kSerialText);
// The ANSI text as UTF-16, as the store holds it.
std::u16string Wide(const std::string &ansi);

// Subject names of the store's certificates, in the store's order.
std::vector<std::string> StoreSubjects();
// Value names of a registry key, in order.
std::vector<std::string> RecordNames(const char *keyPath = kKeyPath);

// The card traffic of the calls since the log was cleared, one short word
// per call: "open", "reset", "info", "serial", "name", "close", "MF",
// "DF AD01", "EF EF01", and "read" for a run of CosReadBinary.
std::vector<std::string> Transcript();

class CertTest : public LibraryTest {
 protected:
  CertTest() : LibraryTest({kDeviceId, kSerial, kDeviceName}) {}
};

}  // namespace certs_test

#endif
