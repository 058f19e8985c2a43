// mini_test.hpp: the small test framework of this example, one header, no
// library, standard C++17 only, so that the suite builds with any
// toolchain that builds the application (mingw-w64 of either thread model,
// clang, MSVC, natively gcc). A team that has GoogleTest or Catch2 for its
// toolchain writes the same tests with QK_TEST -> TEST, QK_CHECK ->
// EXPECT_TRUE and so on.
//
//   QK_TEST(name) { ... }          a test; runs in the order written
//   QK_CHECK(condition)            records a failure and goes on
//   QK_CHECK_EQ(actual, expected)  the same, printing both values
//   QK_REQUIRE(condition)          records a failure and ends the test
//   mini_test::Fail(text)          a failure found elsewhere (a fixture's
//                                  teardown, say)
//   mini_test::Note(text)          a line of the test's output
//
// mini_test::Main(argc, argv) runs them: every test, or those whose name
// holds one of the arguments; --list lists the names. It prints one line
// per test with what it cost in milliseconds, and returns 0 when all passed.
#ifndef MINI_TEST_HPP
#define MINI_TEST_HPP

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace mini_test {

struct Test {
  const char *name;
  void (*body)();
};

inline std::vector<Test> &Registry() {
  static std::vector<Test> tests;
  return tests;
}

struct Registration {
  Registration(const char *name, void (*body)()) { Registry().push_back({name, body}); }
};

// Thrown by QK_REQUIRE to end the test that runs.
struct Stop {};

inline int &FailuresOfThisTest() {
  static int failures = 0;
  return failures;
}

inline void Fail(const std::string &text) {
  ++FailuresOfThisTest();
  std::printf("    FAILED: %s\n", text.c_str());
  std::fflush(stdout);
}

inline void Note(const std::string &text) {
  std::printf("    %s\n", text.c_str());
  std::fflush(stdout);
}

inline std::string Where(const char *file, int line) {
  const char *base = std::strrchr(file, '/');
  const char *back = std::strrchr(file, '\\');
  if (back != nullptr && (base == nullptr || back > base)) base = back;
  return std::string(base != nullptr ? base + 1 : file) + ":" + std::to_string(line);
}

template <typename T>
std::string Show(const T &value) {
  std::ostringstream text;
  text << value;
  return text.str();
}
inline std::string Show(const std::string &value) { return "\"" + value + "\""; }
inline std::string Show(const char *value) { return value != nullptr ? Show(std::string(value)) : "null"; }
inline std::string Show(unsigned char value) { return std::to_string(value); }
inline std::string Show(signed char value) { return std::to_string(value); }
inline std::string Show(bool value) { return value ? "true" : "false"; }

template <typename A, typename B>
bool CheckEqual(const A &actual, const B &expected, const char *actualText, const char *expectedText,
                const char *file, int line) {
  if (actual == expected) return true;
  Fail(Where(file, line) + ": " + actualText + " is " + Show(actual) + ", not " + expectedText + " (" +
       Show(expected) + ")");
  return false;
}

inline int Main(int argc, char **argv) {
  std::vector<std::string> filters;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      for (const Test &t : Registry()) std::printf("%s\n", t.name);
      return 0;
    }
    filters.push_back(argv[i]);
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int run = 0, failed = 0;
  for (const Test &t : Registry()) {
    bool wanted = filters.empty();
    for (const std::string &f : filters) wanted = wanted || std::strstr(t.name, f.c_str()) != nullptr;
    if (!wanted) continue;
    ++run;
    FailuresOfThisTest() = 0;
    std::printf("[ RUN  ] %s\n", t.name);
    std::fflush(stdout);
    const Clock::time_point began = Clock::now();
    try {
      t.body();
    } catch (const Stop &) {
      // QK_REQUIRE reported it.
    } catch (const std::exception &e) {
      Fail(std::string("exception: ") + e.what());
    } catch (...) {
      Fail("an exception of unknown type");
    }
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    const bool ok = FailuresOfThisTest() == 0;
    if (!ok) ++failed;
    std::printf("[ %s ] %s (%lld ms)\n", ok ? " OK " : "FAIL", t.name, ms);
    std::fflush(stdout);
  }
  const long long total = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf("%d of %d tests passed (%lld ms)\n", run - failed, run, total);
  return failed == 0 && run > 0 ? 0 : 1;
}

}  // namespace mini_test

#define QK_TEST(name)                                                  \
  static void name();                                                  \
  static const mini_test::Registration name##_registration(#name, name); \
  static void name()

#define QK_CHECK(condition) \
  ((condition) ? true : (mini_test::Fail(mini_test::Where(__FILE__, __LINE__) + ": " #condition), false))

#define QK_CHECK_EQ(actual, expected) \
  mini_test::CheckEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)

#define QK_REQUIRE(condition)                                                  \
  do {                                                                         \
    if (!(condition)) {                                                        \
      mini_test::Fail(mini_test::Where(__FILE__, __LINE__) + ": " #condition); \
      throw mini_test::Stop();                                                 \
    }                                                                          \
  } while (0)

#endif
