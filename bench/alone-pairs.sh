#!/usr/bin/env bash
# Times the program's window and a bare WebKitGTK host each alone in a process of its own, in pairs
# (the program first in one pair, the bare host first in the next, so that both see the same machine),
# and gives for each operation the median of each side, the median of the pairs' ratios ours/bare and
# their range.
#   bench/alone-pairs.sh [pairs] [window_bench]      (11 pairs; build/bench/window_bench)
# Pin it to cores of their own on a quiet machine: taskset -c 2,3 bench/alone-pairs.sh
# BARE_PAGE=app: the bare host shows the app's own page, so that only the program's costs differ.
set -euo pipefail

pairs=${1:-11}
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${2:-$here/build/bench/window_bench}
results=$(mktemp)
run_out=$(mktemp)
trap 'rm -f "$results" "$run_out"' EXIT

# Prints "operation side microseconds" for each median of one run of one side, and on standard error
# how many of its repetitions failed. The results go through a file of their own: on standard output, a
# line of a helper process (the accessibility bus, say) could land in the middle of one.
run_side() {
  local side=$1
  local -a arguments=(--benchmark_filter="${side^}Alone" --benchmark_out="$run_out" --benchmark_out_format=csv)
  if [ "$side" = bare ]; then
    arguments=(--bare-host-alone "${arguments[@]}")
    if [ "${BARE_PAGE:-}" = app ]; then
      arguments=(--bare-app-page "${arguments[@]}")
    fi
  fi
  rm -f "$run_out"
  "$here/scripts/with-display.sh" "$binary" "${arguments[@]}" >/dev/null 2>&1 || true
  [ -f "$run_out" ] || { echo "a $side run gave no results" >&2; return 0; }
  awk -F, -v side="$side" '
    { name = $1; gsub(/"/, "", name); sub(/(Ours|Bare)Alone.*/, "", name) }
    $1 ~ /_median"$/ { print name, side, $3 }
    $9 == "true" { ++failed[name] }
    END { for (op in failed) printf "%s %s: %d repetitions failed\n", side, op, failed[op] > "/dev/stderr" }' "$run_out"
}

for ((pair = 1; pair <= pairs; ++pair)); do
  if ((pair % 2)); then order=(ours bare); else order=(bare ours); fi
  for side in "${order[@]}"; do
    run_side "$side" | sed "s/^/$pair /" >>"$results"
  done
  echo "pair $pair of $pairs done" >&2
done

# Per operation: the median of each side over the pairs and the median of the pairs' ratios.
awk '{ time[$2 " " $3 " " $1] = $4; ops[$2] = 1; if ($1 > last) last = $1 }
  function median(list, n,   sorted, i, j, swap) {
    for (i = 1; i <= n; ++i) sorted[i] = list[i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) {
      swap = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = swap }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  END {
    printf "%-20s %10s %10s %8s %15s %s\n", "operation", "ours_us", "bare_us", "ratio", "ratios", "(medians of the pairs; the lowest and highest ratio)"
    for (op in ops) {
      n = 0
      for (pair = 1; pair <= last; ++pair) {
        ours = time[op " ours " pair]; bare = time[op " bare " pair]
        if (ours == "" || bare == "") continue
        ++n; o[n] = ours; b[n] = bare; r[n] = ours / bare
        if (n == 1 || r[n] < low) low = r[n]
        if (n == 1 || r[n] > high) high = r[n]
      }
      if (n > 0) printf "%-20s %10.1f %10.1f %8.3f %7.3f-%.3f %d pairs\n", op, median(o, n), median(b, n), median(r, n), low, high, n
    }
  }' "$results"
