# Turns the JSON of one crypto_bench run (the fields its harness writes,
# harness/benchmark.h) into a table: per primitive and size our median time,
# each reference's median time and the ratio (reference time / ours: above
# 1 is faster) with its spread, and the verdict against the target.
#
#   awk -v build=native|win32 -f bench/ratios.awk run.json
#
# The run times every benchmark once per round, in a shuffled order
# (repetition_index is the round). Spread: for a time, half the
# interquartile range of its rounds, in percent of the median; a ratio is
# the median of the per-round ratios (round i of the reference over round i
# of ours: both ran in the same round) with their lower and upper quartile
# in brackets. The verdict goes by that median; "met, spread crosses" when
# the lower quartile falls below the target.
#
# References: OpenSSL through EVP ("OpenSSL"), OpenSSL's low-level calls
# ("OpenSSLLegacy") and libgcrypt ("Gcrypt"). Targets. native: at least
# 1.00 against the fastest reference of each primitive and size, 0.95 for
# MD5 (OpenSSL's is assembly code). win32: at least 1.10 against libgcrypt.

function value(line) {
  sub(/^[^:]*:[ \t]*/, "", line)
  sub(/,[ \t]*$/, "", line)
  gsub(/"/, "", line)
  return line
}

function unit_ns(u) {
  if (u == "us") return 1e3
  if (u == "ms") return 1e6
  if (u == "s") return 1e9
  return 1
}

# The p-quantile of a[1..n], linear between neighbours; a is sorted here.
function quantile(a, n, p,    i, j, t, at) {
  for (i = 2; i <= n; i++) {
    t = a[i]
    for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]
    a[j + 1] = t
  }
  at = 1 + p * (n - 1)
  i = int(at)
  if (i >= n) return a[n]
  return a[i] + (at - i) * (a[i + 1] - a[i])
}

function times(name, p,    a, k) {
  for (k = 1; k <= count[name]; k++) a[k] = ns[name, k]
  return quantile(a, count[name], p)
}

# Quartile p of the per-repetition ratios reference / ours.
function ratios(ref, ours, p,    a, k, n) {
  n = 0
  for (k = 1; k <= count[ours] && k <= count[ref]; k++) a[++n] = byrep[ref, k] / byrep[ours, k]
  return quantile(a, n, p)
}

function cell(name,    m) {
  if (!(name in count)) return "-"
  m = times(name, 0.5)
  return sprintf("%.1f ±%.1f%%", m, 100 * (times(name, 0.75) - times(name, 0.25)) / 2 / m)
}

function ratio_cell(ref, ours) {
  if (!(ref in count)) return "-"
  return sprintf("%.2f [%.2f-%.2f]", ratios(ref, ours, 0.5), ratios(ref, ours, 0.25), ratios(ref, ours, 0.75))
}

{ sub(/\r$/, "") }
/"benchmarks": \[/ { inside = 1; next }
inside && /^ *\]/ { inside = 0; next }
inside && /^ *\{/ { name = ""; type = ""; rep = 0; t = 0; u = "ns"; family = 0; next }
inside && /^ *"name":/ { name = value($0) }
inside && /^ *"run_type":/ { type = value($0) }
inside && /^ *"repetition_index":/ { rep = value($0) + 0 }
inside && /^ *"family_index":/ { family = value($0) + 0 }
inside && /^ *"cpu_time":/ { t = value($0) + 0 }
inside && /^ *"time_unit":/ { u = value($0) }
inside && /^ *\}/ {
  if (type != "iteration" || name == "") next
  type = ""
  k = ++count[name]
  ns[name, k] = t * unit_ns(u)
  byrep[name, rep + 1] = t * unit_ns(u)
  # BM_<library>_<primitive>/<size>
  lib = name
  sub(/^BM_/, "", lib)
  key = lib
  sub(/_.*/, "", lib)
  sub(/^[^_]*_/, "", key)
  # Registration order, then size.
  size = key
  sub(/^[^\/]*\//, "", size)
  rank = family * 1e6 + size
  if (!(key in order)) {
    order[key] = rank
    keys[++nkeys] = key
  } else if (rank < order[key]) {
    order[key] = rank
  }
}

END {
  # Primitives in the order they were registered, sizes ascending.
  for (i = 2; i <= nkeys; i++) {
    t = keys[i]
    for (j = i - 1; j >= 1 && order[keys[j]] > order[t]; j--) keys[j + 1] = keys[j]
    keys[j + 1] = t
  }
  printf "| primitive/size | Qk ns | OpenSSL EVP ns | vs EVP [IQR] | OpenSSL low-level ns | vs low-level [IQR] |"
  printf " libgcrypt ns | vs libgcrypt [IQR] | target | verdict |\n"
  printf "|---|---|---|---|---|---|---|---|---|---|\n"
  missed = 0
  names["BM_OpenSSL_"] = "OpenSSL EVP"
  names["BM_OpenSSLLegacy_"] = "OpenSSL low-level"
  names["BM_Gcrypt_"] = "libgcrypt"
  for (i = 1; i <= nkeys; i++) {
    key = keys[i]
    ours = "BM_Qk_" key
    if (!(ours in count)) continue
    evp = "BM_OpenSSL_" key
    legacy = "BM_OpenSSLLegacy_" key
    gcry = "BM_Gcrypt_" key
    ref = ""
    if (build == "win32") {
      if (gcry in count) ref = gcry
      target = 1.10
    } else {
      if (evp in count) ref = evp
      if ((legacy in count) && (ref == "" || times(legacy, 0.5) < times(ref, 0.5))) ref = legacy
      if ((gcry in count) && (ref == "" || times(gcry, 0.5) < times(ref, 0.5))) ref = gcry
      target = key ~ /^Md5\// ? 0.95 : 1.00
    }
    if (ref != "") {
      r = ratios(ref, ours, 0.5)
      verdict = r >= target ? "met" : "NOT met"
      if (r >= target && ratios(ref, ours, 0.25) < target) verdict = "met, spread crosses"
      if (r < target) missed++
      prefix = ref
      sub(/[^_]*$/, "", prefix)
      goal = sprintf(">= %.2f vs %s", target, names[prefix])
    } else {
      verdict = "no reference"
      goal = "-"
    }
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", key, cell(ours), cell(evp), ratio_cell(evp, ours),
           cell(legacy), ratio_cell(legacy, ours), cell(gcry), ratio_cell(gcry, ours), goal, verdict
  }
  printf "\n%d target(s) not met.\n", missed
}
