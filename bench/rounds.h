// How every benchmark of this project times what it compares: side by side
// in one process, in rounds. Each case first finds how many iterations make
// one batch of at least the minimum time (which also warms it up); then
// every round runs one batch of every case, in an order shuffled anew for
// each round, so that the members of a pair run within the same round and
// whatever load the machine has at that moment weighs on both. A figure is
// the median over the rounds of a case's time per iteration, with its
// quartiles; a ratio is the median of the per-round ratios of the pair, with
// their quartiles.
//
// A case times its batch itself (a time of its own clock, or one that a
// helper reports), so that what a case does around its work (preparing a
// token, say) is not counted.
#ifndef QK_BENCH_ROUNDS_H
#define QK_BENCH_ROUNDS_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <time.h>
#endif

namespace rounds {

// Seconds of the wall clock.
inline double WallSeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Seconds of this thread's CPU time where the system measures it finely
// (Linux), else of the wall clock: Windows' thread times are too coarse.
inline double CpuSeconds() {
#if defined(_WIN32)
  return WallSeconds();
#else
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
#endif
}

// A median with its lower and upper quartile.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
  bool valid = false;
};

inline double Quantile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(at);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (at - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

inline Spread Quartiles(const std::vector<double> &v) {
  Spread s;
  if (v.empty()) return s;
  s.median = Quantile(v, 0.5);
  s.low = Quantile(v, 0.25);
  s.high = Quantile(v, 0.75);
  s.valid = true;
  return s;
}

// Runs the case's work `iterations` times and returns the seconds it took,
// or a negative number when it failed (error says why).
using Batch = std::function<double(int64_t iterations, std::string &error)>;

struct Case {
  std::string name;
  Batch batch;
  int64_t iterations = 1;
  std::vector<double> seconds;  // per iteration, one per round
  std::string error;            // empty while the case works
};

class Rounds {
 public:
  // The cases keep the order they were added in.
  void Add(const std::string &name, Batch batch) { cases_.push_back(Case{name, std::move(batch), 1, {}, {}}); }

  // Calibrates every case to batches of at least minSeconds, then runs the
  // rounds. progress, when given, is told of each round as it ends.
  void Run(int roundCount, double minSeconds, const std::function<void(int)> &progress = nullptr) {
    for (Case &c : cases_) Calibrate(c, minSeconds);
    std::mt19937 shuffle(20240601u);
    std::vector<std::size_t> order(cases_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int r = 0; r < roundCount; ++r) {
      std::shuffle(order.begin(), order.end(), shuffle);
      for (std::size_t i : order) {
        Case &c = cases_[i];
        if (!c.error.empty()) continue;
        const double seconds = c.batch(c.iterations, c.error);
        if (seconds < 0) {
          if (c.error.empty()) c.error = "failed";
          continue;
        }
        c.seconds.push_back(seconds / static_cast<double>(c.iterations));
      }
      if (progress) progress(r + 1);
    }
  }

  const std::vector<Case> &cases() const { return cases_; }

  const Case *Find(const std::string &name) const {
    for (const Case &c : cases_)
      if (c.name == name) return &c;
    return nullptr;
  }

  // A case's time per iteration, in seconds; invalid for a case that is
  // missing or failed.
  Spread Time(const std::string &name) const {
    const Case *c = Find(name);
    if (c == nullptr || !c->error.empty()) return Spread{};
    return Quartiles(c->seconds);
  }

  // The per-round ratios of a's time to b's: invalid unless both ran in
  // every round.
  Spread Ratio(const std::string &a, const std::string &b) const {
    const Case *x = Find(a);
    const Case *y = Find(b);
    if (x == nullptr || y == nullptr || !x->error.empty() || !y->error.empty() || x->seconds.empty() ||
        x->seconds.size() != y->seconds.size())
      return Spread{};
    std::vector<double> ratios;
    for (std::size_t r = 0; r < x->seconds.size(); ++r) ratios.push_back(x->seconds[r] / y->seconds[r]);
    return Quartiles(ratios);
  }

 private:
  // Grows the iteration count as Google Benchmark does, until one batch
  // lasts the minimum time.
  static void Calibrate(Case &c, double minSeconds) {
    for (;;) {
      const double seconds = c.batch(c.iterations, c.error);
      if (seconds < 0) {
        if (c.error.empty()) c.error = "failed";
        return;
      }
      if (seconds >= minSeconds || c.iterations >= (int64_t{1} << 40)) return;
      const double factor = seconds <= minSeconds / 100 ? 10.0 : (std::min)(10.0, 1.4 * minSeconds / seconds);
      c.iterations = (std::max)(c.iterations + 1, static_cast<int64_t>(static_cast<double>(c.iterations) * factor));
    }
  }

  std::vector<Case> cases_;
};

// "12.3 [11.9-12.8]": a spread in the unit given by scale (1e6: µs).
inline std::string Format(const Spread &s, double scale, int decimals) {
  if (!s.valid) return "-";
  char text[96];
  std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, s.median * scale, decimals, s.low * scale, decimals,
                s.high * scale);
  return text;
}

// "met", "met, spread crosses" (a quartile on the wrong side of the
// limit), "NOT met", for a value that must stay at or below limit (atMost)
// or at or above it.
inline const char *Verdict(const Spread &s, double limit, bool atMost) {
  if (!s.valid) return "not measured";
  const bool met = atMost ? s.median <= limit : s.median >= limit;
  if (!met) return "NOT met";
  const bool crosses = atMost ? s.high > limit : s.low < limit;
  return crosses ? "met, spread crosses" : "met";
}

}  // namespace rounds

#endif
