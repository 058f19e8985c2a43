/*
 * Builds JSON as plain text: an Object gathers its members in one string, and each adding method
 * writes the key, then the value, and returns the object so that calls can be chained. Quoted
 * turns keys and texts into literals, asking Utf8Length at a byte from 0x80 up whether a sequence
 * can be copied whole. Print wraps the members in braces and writes them out.
 */
#include "json_output.h"

#include <cinttypes>
#include <cstdio>

namespace tool_json {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(const std::string &text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
  // Checked before the following bytes are read: a text that ends in 0xC3 gives i + 2 > size and
  // so 0.
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms and surrogates are not UTF-8.
  if (n == 3 && ((b == 0xE0 && byte(i + 1) < 0xA0) || (b == 0xED && byte(i + 1) >= 0xA0))) return 0;
  // F0 followed by less than 0x90 would be overlong, and F4 followed by 0x90 or more would pass
  // U+10FFFF.
  if (n == 4 && ((b == 0xF0 && byte(i + 1) < 0x90) || (b == 0xF4 && byte(i + 1) >= 0x90))) return 0;
  return n;
}

}  // namespace

std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char escape[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const size_t n = Utf8Length(text, i)) {
      out.append(text, i, n);
      // The loop's ++i takes the last step: for 0xC3 0xA9, n is 2 and i moves by 1 here.
      i += n - 1;
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    }
  }
  return out + "\"";
}

void Object::Key(const char *key) {
  if (!members_.empty()) members_ += ',';
  members_ += Quoted(key) + ':';
}

Object &Object::Text(const char *key, const std::string &value) {
  Key(key);
  members_ += Quoted(value);
  return *this;
}

Object &Object::Number(const char *key, int64_t value) {
  Key(key);
  // An int64_t takes at most 20 characters with its sign, plus the closing null.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  members_ += text;
  return *this;
}

Object &Object::Bool(const char *key, bool value) {
  Key(key);
  members_ += value ? "true" : "false";
  return *this;
}

Object &Object::Null(const char *key) {
  Key(key);
  members_ += "null";
  return *this;
}

Object &Object::Json(const char *key, const std::string &json) {
  Key(key);
  // Goes in unquoted and unchecked: plain text passed here would break the whole object.
  members_ += json;
  return *this;
}

std::string Object::Json() const { return "{" + members_ + "}"; }

std::string Array(const std::vector<std::string> &values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ",") + values[i];
  return out + "]";
}

void Print(const Object &object) {
  std::printf("%s\n", object.Json().c_str());
  std::fflush(stdout);
}

}  // namespace tool_json
