// The part of Google Benchmark's interface that crypto_bench uses (State,
// the range-for loop, DoNotOptimize, BENCHMARK with Arg, SkipWithError,
// Initialize, RunSpecifiedBenchmarks), over this project's round-by-round
// timing (rounds.h), in both builds: Google Benchmark runs repetitions of a
// benchmark in no set relation to those of the others, where a ratio needs
// the members of its pair timed in the same round. The output is one line
// per benchmark on the console and, with --benchmark_out, the JSON fields
// that bench/ratios.awk reads ("name", "family_index", "run_type",
// "repetition_index" (the round), "cpu_time", "time_unit").
//
// --benchmark_repetitions gives the number of rounds (default 1),
// --benchmark_min_time the seconds of one batch (default 0.5). Times are
// this thread's CPU time natively and wall-clock time on Windows, whose
// thread times are too coarse. Flags it does not know are reported as
// unrecognised.
#ifndef QK_BENCH_HARNESS_BENCHMARK_H
#define QK_BENCH_HARNESS_BENCHMARK_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "rounds.h"

namespace benchmark {

template <class T>
inline void DoNotOptimize(T &value) {
  __asm__ __volatile__("" : "+m"(value) : : "memory");
}

template <class T>
inline void DoNotOptimize(const T &value) {
  __asm__ __volatile__("" : : "m"(value) : "memory");
}

class State {
 public:
  State(int64_t iterations, int64_t arg) : iterations_(iterations), arg_(arg) {}

  // The loop variable; a type marked unused, so that it draws no warning.
  struct __attribute__((unused)) Value {};
  class Iterator {
   public:
    explicit Iterator(State *state) : state_(state), left_(state ? state->iterations_ : 0) {}
    Value operator*() const { return Value{}; }
    Iterator &operator++() {
      --left_;
      return *this;
    }
    bool operator!=(const Iterator &) {
      if (left_ != 0) return true;
      state_->stop_ = rounds::CpuSeconds();
      return false;
    }

   private:
    State *state_;
    int64_t left_;
  };

  Iterator begin() {
    started_ = true;
    start_ = rounds::CpuSeconds();
    return Iterator(this);
  }
  Iterator end() { return Iterator(nullptr); }

  int64_t range(int = 0) const { return arg_; }
  int64_t iterations() const { return iterations_; }
  void SetBytesProcessed(int64_t) {}
  void SkipWithError(const char *message) { error_ = message; }

  const std::string &error() const { return error_; }
  bool ran() const { return started_; }
  double Seconds() const { return stop_ - start_; }

 private:
  int64_t iterations_;
  int64_t arg_;
  bool started_ = false;
  std::string error_;
  double start_ = 0;
  double stop_ = 0;
};

namespace internal {

using Function = void (*)(State &);

struct Family {
  std::string name;
  Function function;
  std::vector<int64_t> args;
};

inline std::vector<Family> &Families() {
  static std::vector<Family> families;
  return families;
}

struct Options {
  int repetitions = 1;
  double minTime = 0.5;
  std::string filter = ".";
  std::string out;
};

inline Options &Settings() {
  static Options options;
  return options;
}

}  // namespace internal

class Benchmark {
 public:
  explicit Benchmark(std::size_t family) : family_(family) {}
  Benchmark *Arg(int64_t arg) {
    internal::Families()[family_].args.push_back(arg);
    return this;
  }

 private:
  std::size_t family_;
};

inline Benchmark *RegisterBenchmark(const char *name, internal::Function function) {
  internal::Families().push_back(internal::Family{name, function, {}});
  return new Benchmark(internal::Families().size() - 1);
}

#define QK_BENCH_CONCAT2(a, b) a##b
#define QK_BENCH_CONCAT(a, b) QK_BENCH_CONCAT2(a, b)
#define BENCHMARK(function)                                               \
  static ::benchmark::Benchmark *QK_BENCH_CONCAT(qk_benchmark_, __COUNTER__) \
      __attribute__((unused)) = ::benchmark::RegisterBenchmark(#function, function)

inline void Initialize(int *argc, char **argv) {
  internal::Options &o = internal::Settings();
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string a = argv[i];
    auto value = [&a](const char *flag) -> const char * {
      const std::size_t n = std::strlen(flag);
      return a.compare(0, n, flag) == 0 && a.size() > n && a[n] == '=' ? a.c_str() + n + 1 : nullptr;
    };
    if (const char *v = value("--benchmark_repetitions")) {
      o.repetitions = (std::max)(1, std::atoi(v));
    } else if (const char *v = value("--benchmark_min_time")) {
      o.minTime = std::atof(v);
    } else if (const char *v = value("--benchmark_filter")) {
      o.filter = v;
    } else if (const char *v = value("--benchmark_out")) {
      o.out = v;
    } else if (value("--benchmark_out_format") || value("--benchmark_enable_random_interleaving") ||
               value("--benchmark_display_aggregates_only") || value("--benchmark_report_aggregates_only")) {
      // Always JSON, always in rounds, always the summary.
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
}

inline bool ReportUnrecognizedArguments(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::fprintf(stderr, "%s: error: unrecognized command-line flag: %s\n", argv[0], argv[i]);
  }
  return argc > 1;
}

namespace internal {

// One batch of a benchmark: its seconds, or negative when it refused.
inline double RunBatch(Function function, int64_t arg, int64_t iterations, std::string &error) {
  State state(iterations, arg);
  function(state);
  if (!state.error().empty() || !state.ran()) {
    error = state.error().empty() ? "the benchmark did not run its loop" : state.error();
    return -1;
  }
  return state.Seconds();
}

inline void WriteJson(const rounds::Rounds &runs, const std::vector<int> &families, const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");  // no CR LF
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return;
  }
  std::fprintf(f, "{\n  \"context\": {\n    \"harness\": \"bench/harness, in rounds\"\n  },\n  \"benchmarks\": [");
  bool first = true;
  for (std::size_t i = 0; i < runs.cases().size(); ++i) {
    const rounds::Case &c = runs.cases()[i];
    if (!c.error.empty()) continue;
    for (std::size_t r = 0; r < c.seconds.size(); ++r) {
      const double ns = c.seconds[r] * 1e9;
      std::fprintf(f,
                   "%s\n    {\n      \"name\": \"%s\",\n      \"family_index\": %d,\n      \"run_name\": \"%s\",\n"
                   "      \"run_type\": \"iteration\",\n      \"repetitions\": %d,\n      \"repetition_index\": %d,\n"
                   "      \"threads\": 1,\n      \"iterations\": %lld,\n      \"real_time\": %.6e,\n"
                   "      \"cpu_time\": %.6e,\n      \"time_unit\": \"ns\"\n    }",
                   first ? "" : ",", c.name.c_str(), families[i], c.name.c_str(), static_cast<int>(c.seconds.size()),
                   static_cast<int>(r), static_cast<long long>(c.iterations), ns, ns);
      first = false;
    }
  }
  std::fprintf(f, "\n  ]\n}\n");
  std::fclose(f);
}

}  // namespace internal

inline void RunSpecifiedBenchmarks() {
  using namespace internal;
  const Options &o = Settings();
  const std::regex filter(o.filter);
  rounds::Rounds runs;
  std::vector<int> families;
  for (std::size_t f = 0; f < Families().size(); ++f) {
    const Family &family = Families()[f];
    std::vector<int64_t> args = family.args;
    const bool hasArg = !args.empty();
    if (!hasArg) args.push_back(0);
    for (int64_t arg : args) {
      const std::string name = hasArg ? family.name + "/" + std::to_string(arg) : family.name;
      if (!std::regex_search(name, filter)) continue;
      const Function function = family.function;
      runs.Add(name, [function, arg](int64_t iterations, std::string &error) {
        return RunBatch(function, arg, iterations, error);
      });
      families.push_back(static_cast<int>(f));
    }
  }
  runs.Run(o.repetitions, o.minTime);
  std::printf("%-40s %14s %10s %12s\n", "Benchmark", "median ns", "IQR/2 %", "iterations");
  for (const rounds::Case &c : runs.cases()) {
    if (!c.error.empty()) {
      std::printf("%-40s ERROR: %s\n", c.name.c_str(), c.error.c_str());
      continue;
    }
    const rounds::Spread t = rounds::Quartiles(c.seconds);
    std::printf("%-40s %14.1f %10.1f %12lld\n", c.name.c_str(), t.median * 1e9, 100 * (t.high - t.low) / 2 / t.median,
                static_cast<long long>(c.iterations));
  }
  if (!o.out.empty()) WriteJson(runs, families, o.out);
}

inline void Shutdown() {}

}  // namespace benchmark

#endif
