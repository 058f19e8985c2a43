// A stand-in for the part of Google Benchmark that crypto_bench uses, for
// the Win32 build, where Google Benchmark is not packaged for mingw. Same
// interface (State, the range-for loop, DoNotOptimize, BENCHMARK with Arg,
// SkipWithError, Initialize, RunSpecifiedBenchmarks) and the same output
// where it matters: one line per benchmark on the console, and with
// --benchmark_out the JSON fields that bench/ratios.awk reads ("name",
// "family_index", "run_type", "repetition_index", "cpu_time", "time_unit").
//
// How it measures: each benchmark's iteration count is first grown until
// one run lasts --benchmark_min_time seconds (default 0.5; these runs also
// warm it up); then the repetitions (--benchmark_repetitions, default 1)
// run round by round, all benchmarks once per round in a shuffled order,
// like Google Benchmark's random interleaving, so that drift in the
// machine's speed spreads over all of them alike. Times are wall-clock
// times of the steady clock (QueryPerformanceCounter on Windows), written
// as both real and CPU time: Windows' thread CPU times are too coarse.
// Flags it does not know are reported as unrecognised.
#ifndef QK_BENCH_WIN32_BENCHMARK_H
#define QK_BENCH_WIN32_BENCHMARK_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace benchmark {

class State;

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
      state_->stop_ = Clock::now();
      return false;
    }

   private:
    State *state_;
    int64_t left_;
  };

  Iterator begin() {
    started_ = true;
    start_ = Clock::now();
    return Iterator(this);
  }
  Iterator end() { return Iterator(nullptr); }

  int64_t range(int = 0) const { return arg_; }
  int64_t iterations() const { return iterations_; }
  void SetBytesProcessed(int64_t) {}
  void SkipWithError(const char *message) { error_ = message; }

  const std::string &error() const { return error_; }
  bool ran() const { return started_; }
  double Seconds() const { return std::chrono::duration<double>(stop_ - start_).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  int64_t iterations_;
  int64_t arg_;
  bool started_ = false;
  std::string error_;
  Clock::time_point start_{};
  Clock::time_point stop_{};
};

namespace internal {

using Function = void (*)(State &);

struct Instance {
  std::string name;
  Function function;
  int64_t arg;
  bool hasArg;
  int family;
  int64_t iterations = 1;
  std::string error;
  std::vector<double> ns;  // per repetition, per iteration
};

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
      o.repetitions = std::max(1, std::atoi(v));
    } else if (const char *v = value("--benchmark_min_time")) {
      o.minTime = std::atof(v);
    } else if (const char *v = value("--benchmark_filter")) {
      o.filter = v;
    } else if (const char *v = value("--benchmark_out")) {
      o.out = v;
    } else if (value("--benchmark_out_format") || value("--benchmark_enable_random_interleaving") ||
               value("--benchmark_display_aggregates_only") || value("--benchmark_report_aggregates_only")) {
      // Always JSON, always interleaved, always the summary.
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

// Runs the instance once with its iteration count; false when it refused.
inline bool RunOnce(Instance &instance, double &seconds) {
  State state(instance.iterations, instance.arg);
  instance.function(state);
  if (!state.error().empty() || !state.ran()) {
    instance.error = state.error().empty() ? "the benchmark did not run its loop" : state.error();
    return false;
  }
  seconds = state.Seconds();
  return true;
}

// Grows the iteration count as Google Benchmark does, until a run lasts
// the minimum time.
inline void Calibrate(Instance &instance, double minTime) {
  for (;;) {
    double seconds = 0;
    if (!RunOnce(instance, seconds)) return;
    if (seconds >= minTime || instance.iterations >= (int64_t{1} << 40)) return;
    const double factor = seconds <= minTime / 100 ? 10.0 : std::min(10.0, 1.4 * minTime / seconds);
    instance.iterations = std::max(instance.iterations + 1, static_cast<int64_t>(instance.iterations * factor));
  }
}

inline double Quantile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(at);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (at - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

inline void WriteJson(const std::vector<Instance> &instances, int repetitions, const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");  // no CR LF
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return;
  }
  std::fprintf(f, "{\n  \"context\": {\n    \"harness\": \"crypto_bench Win32 stand-in\"\n  },\n  \"benchmarks\": [");
  bool first = true;
  for (const Instance &in : instances) {
    if (!in.error.empty()) continue;
    for (int r = 0; r < repetitions; ++r) {
      std::fprintf(f,
                   "%s\n    {\n      \"name\": \"%s\",\n      \"family_index\": %d,\n      \"run_name\": \"%s\",\n"
                   "      \"run_type\": \"iteration\",\n      \"repetitions\": %d,\n      \"repetition_index\": %d,\n"
                   "      \"threads\": 1,\n      \"iterations\": %lld,\n      \"real_time\": %.6e,\n"
                   "      \"cpu_time\": %.6e,\n      \"time_unit\": \"ns\"\n    }",
                   first ? "" : ",", in.name.c_str(), in.family, in.name.c_str(), repetitions, r,
                   static_cast<long long>(in.iterations), in.ns[r], in.ns[r]);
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
  std::vector<Instance> instances;
  for (std::size_t f = 0; f < Families().size(); ++f) {
    const Family &family = Families()[f];
    std::vector<int64_t> args = family.args;
    const bool hasArg = !args.empty();
    if (!hasArg) args.push_back(0);
    for (int64_t arg : args) {
      const std::string name = hasArg ? family.name + "/" + std::to_string(arg) : family.name;
      if (!std::regex_search(name, filter)) continue;
      instances.push_back(Instance{name, family.function, arg, hasArg, static_cast<int>(f), 1, {}, {}});
    }
  }
  for (Instance &in : instances) Calibrate(in, o.minTime);
  std::mt19937 shuffle(20240601u);
  std::vector<std::size_t> order(instances.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int r = 0; r < o.repetitions; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (std::size_t i : order) {
      Instance &in = instances[i];
      double seconds = 0;
      if (in.error.empty() && RunOnce(in, seconds)) in.ns.push_back(seconds * 1e9 / static_cast<double>(in.iterations));
    }
  }
  std::printf("%-40s %14s %10s %12s\n", "Benchmark", "median ns", "IQR/2 %", "iterations");
  for (const Instance &in : instances) {
    if (!in.error.empty()) {
      std::printf("%-40s ERROR: %s\n", in.name.c_str(), in.error.c_str());
      continue;
    }
    const double median = Quantile(in.ns, 0.5);
    const double halfIqr = (Quantile(in.ns, 0.75) - Quantile(in.ns, 0.25)) / 2;
    std::printf("%-40s %14.1f %10.1f %12lld\n", in.name.c_str(), median, 100 * halfIqr / median,
                static_cast<long long>(in.iterations));
  }
  if (!o.out.empty()) WriteJson(instances, o.repetitions, o.out);
}

inline void Shutdown() {}

}  // namespace benchmark

#endif
