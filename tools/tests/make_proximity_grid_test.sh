#!/usr/bin/env bash
# The proximity grid script on a small box of the Gulf of Trieste: the header
# lines up with the map cells given, land and coast cells are 0, sea cells
# hold distances in degrees, and prx_prep turns it into one record per cell.
# Usage: make_proximity_grid_test.sh SOURCE_DIR PRX_PREP
set -euo pipefail
src=$1 prx=$2
command -v gmt >/dev/null || { echo "GMT is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf "' test area\r\n0.100000=dgCELLsz\r\n45.20     =latMN\r\n13.10     =lonMN\r\n8   =nCOLS\r\n6   =nROWS\r\n=EndSetup\r\n" > "$tmp/_TRS_ZUV.SET"
bash "$src/tools/make_proximity_grid.sh" --settings "$tmp/_TRS_ZUV.SET" --resolution i --out "$tmp/TRS_prx.asc"
g="$tmp/TRS_prx.asc"
header=$(head -6 "$g" | tr -d '\r')
expected=$'ncols         8\nnrows         6\nxllcorner     13.10\nyllcorner     45.20\ncellsize      0.100000\nNODATA_value  -9999'
[ "$header" = "$expected" ] || fail "header is"$'\n'"$header"
# Every line of values holds ncols values, each followed by a blank.
rows=$(tail -n +7 "$g" | tr -d '\r' | awk 'NF == 8 && /0 $/' | wc -l)
[ "$rows" -eq 6 ] || fail "expected 6 rows of 8 values, got $rows good rows"
# The north-east corner (45.75 N, 13.85 E) lies inland from Trieste, the
# south-west one (45.25 N, 13.15 E) in the open gulf, 30-40 km out.
ne=$(sed -n 7p "$g" | tr -d '\r' | awk '{ print $8 }')
sw=$(sed -n 12p "$g" | tr -d '\r' | awk '{ print $1 }')
[ "$ne" = "0.0000" ] || fail "inland corner holds $ne"
awk -v v="$sw" 'BEGIN { exit !(v > 0.1 && v < 0.6) }' || fail "open-sea corner holds $sw degrees"

# prx_prep reads it into 48 records of 8 characters.
drive="$tmp/drive"
mkdir -p "$drive/Thalvora/_mv4/_Interp"
cp "$g" "$drive/Thalvora/_mv4/_Interp/"
printf 'TRS\n\n' | (cd "$drive" && MV4_DRIVE_C="$drive" MV4_PAUSE_SECONDS=0 "$prx") > "$tmp/prx.log"
table="$drive/Thalvora/_mv4/_Interp/_TRS_prx.tmp"
[ "$(stat -c %s "$table")" -eq $((48 * 8)) ] || fail "table holds $(stat -c %s "$table") bytes"
first=$(head -c 6 "$table")
[ "$first" = " 0.000" ] || fail "first record is '$first'"
echo "make_proximity_grid: grid and table as expected"
