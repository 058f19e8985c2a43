# Turns the JSON of one crypto_bench run (Google Benchmark's, or the same
# fields from the Win32 harness) into a table: per primitive and size our
# median time, each reference's median time, the ratio (reference time /
# ours: above 1 is faster) and the verdict against the target.
#
#   awk -v build=native|win32 -f bench/ratios.awk run.json
#
# Only the single repetitions are read, not the aggregates. Spread: for a
# time, half the interquartile range of the repetitions, in percent of the
# median; for a ratio, the lower and upper quartile of the per-repetition
# ratios (repetition i of the reference over repetition i of ours; the
# runs interleave the benchmarks round by round, so both ran at the same
# time). The verdict goes by the ratio of the medians; "met, spread
# crosses" when the lower quartile falls below the target.
#
# Targets. native: at least 1.00 against the faster reference of each
# primitive and size; for MD5 at least 0.95 when that is OpenSSL (its
# assembly code). win32: at least 1.10 against libgcrypt.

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
  return sprintf("%.2f [%.2f-%.2f]", times(ref, 0.5) / times(ours, 0.5),
                 ratios(ref, ours, 0.25), ratios(ref, ours, 0.75))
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
  printf "| primitive/size | Qk ns | OpenSSL ns | vs OpenSSL [IQR] | libgcrypt ns | vs libgcrypt [IQR] |"
  printf " target | verdict |\n"
  printf "|---|---|---|---|---|---|---|---|\n"
  missed = 0
  for (i = 1; i <= nkeys; i++) {
    key = keys[i]
    ours = "BM_Qk_" key
    if (!(ours in count)) continue
    ossl = "BM_OpenSSL_" key
    gcry = "BM_Gcrypt_" key
    if (build == "win32") {
      ref = gcry
      target = 1.10
    } else {
      ref = ""
      if (ossl in count) ref = ossl
      if ((gcry in count) && (ref == "" || times(gcry, 0.5) < times(ref, 0.5))) ref = gcry
      target = (key ~ /^Md5\// && ref == ossl) ? 0.95 : 1.00
    }
    if (ref in count) {
      r = times(ref, 0.5) / times(ours, 0.5)
      verdict = r >= target ? "met" : "NOT met"
      if (r >= target && ratios(ref, ours, 0.25) < target) verdict = "met, spread crosses"
      if (r < target) missed++
      goal = sprintf(">= %.2f vs %s", target, ref == ossl ? "OpenSSL" : "libgcrypt")
    } else {
      verdict = "no reference"
      goal = "-"
    }
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", key, cell(ours), cell(ossl), ratio_cell(ossl, ours),
           cell(gcry), ratio_cell(gcry, ours), goal, verdict
  }
  printf "\n%d target(s) not met.\n", missed
}
