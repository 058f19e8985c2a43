#include "certs/cert_test_support.h"

#include <cstdio>

#include "platform/code_page_text.h"
#include "vtoken_control.h"

namespace certs_test {

std::string Qualified(const std::string &container, const char *serialText) {
  return container + '\xFF' + serialText;
}

std::u16string Wide(const std::string &ansi) {
  uint16_t units[600];
  // Text that does not fit 600 units comes back as a marker, so the comparison fails visibly
  // instead of reading a buffer that was not filled.
  if (qk::CodePage().AnsiToUtf16(ansi.c_str(), units, 600) == 0) return u"<does not fit>";
  return std::u16string(reinterpret_cast<const char16_t *>(units));
}

std::vector<std::string> StoreSubjects() {
  std::vector<std::string> names;
  for (const auto &cert : stand_ins::StoreCerts()) names.push_back(cert.simpleName);
  return names;
}

std::vector<std::string> RecordNames(const char *keyPath) {
  std::vector<std::string> names;
  for (const auto &value : stand_ins::RegistryValues(keyPath)) names.push_back(value.name);
  return names;
}

std::vector<std::string> Transcript() {
  std::vector<std::string> words;
  const uint32_t count = VtLogCount();
  for (uint32_t i = 0; i < count; ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) != VT_OK) break;
    char word[32] = "";
    switch (r.op) {
      case VT_OP_COS_OPEN: std::snprintf(word, sizeof word, "open"); break;
      case VT_OP_COS_CLOSE: std::snprintf(word, sizeof word, "close"); break;
      case VT_OP_COS_RESET: std::snprintf(word, sizeof word, "reset"); break;
      case VT_OP_COS_GET_DEVICE_INFO: std::snprintf(word, sizeof word, "info"); break;
      case VT_OP_COS_GET_SERIAL: std::snprintf(word, sizeof word, "serial"); break;
      case VT_OP_QK_GET_DEVICE_NAME: std::snprintf(word, sizeof word, "name"); break;
      case VT_OP_COS_READ_BINARY:
        // The continue goes to the next log record, not out of the switch, so adjacent reads share
        // one word: read, read, select, read gives "read", the select's word, "read".
        if (!words.empty() && words.back() == "read") continue;
        std::snprintf(word, sizeof word, "read");
        break;
      case VT_OP_COS_SELECT_FILE:
        if (r.args[0] == 0) {
          std::snprintf(word, sizeof word, "MF");
        } else {
          // The two data bytes are printed in stored order: AD 01 with args[0] equal to 1 gives
          // "DF AD01".
          std::snprintf(word, sizeof word, "%s %02X%02X", r.args[0] == 1 ? "DF" : "EF", r.data[0], r.data[1]);
        }
        break;
      default: std::snprintf(word, sizeof word, "%s", r.name); break;
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace certs_test
