// Output for scripts (--json): one JSON object per result, on a line of its
// own. Texts from the token (names, subjects) carry no character set; bytes
// that do not form UTF-8 are written as the Latin-1 characters of the same
// value, so that the output is always valid JSON.
#ifndef QK_TOOLS_JSON_OUTPUT_H
#define QK_TOOLS_JSON_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool_json {

// A JSON string literal of text, quotes included.
std::string Quoted(const std::string &text);

// Members in the order they are added.
class Object {
 public:
  Object &Text(const char *key, const std::string &value);
  Object &Number(const char *key, int64_t value);
  Object &Bool(const char *key, bool value);
  Object &Null(const char *key);
  // A value that is JSON already: an Object's Json() or an Array().
  Object &Json(const char *key, const std::string &json);
  std::string Json() const;

 private:
  void Key(const char *key);
  std::string members_;
};

// "[a,b,...]" of JSON values.
std::string Array(const std::vector<std::string> &values);

// Writes the object and a newline to standard output, and flushes it: a
// script reading line by line sees each result as it comes.
void Print(const Object &object);

}  // namespace tool_json

#endif
