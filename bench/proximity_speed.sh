#!/usr/bin/env bash
# Proximity grids side by side: tools/make_proximity_grid.sh (gmt grdmath
# LDISTG, one core) and proximity_grid (k-d tree, every core) on the same
# box and GSHHG resolution. The script runs once (it takes minutes), the
# tool --runs times; the speedup is the script's time over the tool's median.
# Both grids are compared value by value.
#
#   bash bench/proximity_speed.sh [--bin DIR] [--runs N] [--resolution h]
#        [--lonmn 10 --latmn 40 --cols 250 --rows 150 --cell 0.04]
#
# The default box is 37,500 cells of 0.04 degrees over the Adriatic and the
# Tyrrhenian Sea. --bin names the build folder holding tools/proximity_grid
# (default build/). The last line reads
#   speedup N.Nx, largest difference D.DDDD degrees
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/build" runs=3 res=h lonmn=10 latmn=40 cols=250 rows=150 cell=0.04
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --resolution) res=${2:?}; shift 2 ;;
    --lonmn) lonmn=${2:?}; shift 2 ;;
    --latmn) latmn=${2:?}; shift 2 ;;
    --cols) cols=${2:?}; shift 2 ;;
    --rows) rows=${2:?}; shift 2 ;;
    --cell) cell=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "proximity_speed: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "proximity_speed: --runs must be a whole number from 1, not '$runs'" >&2; exit 2; }
tool="$bin/tools/proximity_grid"
[ -x "$tool" ] || { echo "proximity_speed: $tool is not built (cmake --build $bin --target proximity_grid)" >&2; exit 1; }
command -v gmt >/dev/null || { echo "proximity_speed: GMT is not installed (apt-get install gmt gmt-gshhg)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
box=(--lonmn "$lonmn" --latmn "$latmn" --cols "$cols" --rows "$rows" --cell "$cell" --resolution "$res")
now() { date +%s.%N; }

echo "proximity_speed: $cols x $rows cells of $cell degrees from $lonmn E $latmn N, GSHHG $res, $(nproc) cores"
t0=$(now)
bash "$here/tools/make_proximity_grid.sh" "${box[@]}" --out "$tmp/ldistg.asc" > /dev/null
t1=$(now)
script_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
echo "make_proximity_grid.sh (LDISTG): ${script_s} s"
times=()
for ((i = 1; i <= runs; i++)); do
  t0=$(now)
  "$tool" "${box[@]}" --out "$tmp/fast.asc" > /dev/null
  t1=$(now)
  times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
done
tool_s=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
echo "proximity_grid: ${times[*]} s, median $tool_s s"
cmp -s <(head -6 "$tmp/ldistg.asc") <(head -6 "$tmp/fast.asc") || { echo "proximity_speed: the two headers differ" >&2; exit 1; }
paste <(tail -n +7 "$tmp/ldistg.asc" | tr -d '\r' | tr ' ' '\n' | grep .) \
      <(tail -n +7 "$tmp/fast.asc" | tr -d '\r' | tr ' ' '\n' | grep .) |
  awk -v a="$script_s" -v b="$tool_s" -v n="$((cols * rows))" '
    { d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d; if (($1 > 0) != ($2 > 0)) z++ }
    END {
      if (NR != n) { printf "proximity_speed: %d values for %d cells\n", NR, n > "/dev/stderr"; exit 1 }
      printf "cells %d, land or coast differing %d\n", NR, z
      printf "speedup %.1fx, largest difference %.4f degrees\n", a / b, m
    }'
