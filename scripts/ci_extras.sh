#!/usr/bin/env bash
# CI for the demo work area and the tools, after the main tests: installs
# GMT with its GSHHG shorelines, Ghostscript, GDAL and GNU parallel where
# missing, runs the README's first command (the demo) and checks what it
# leaves, then builds the tools with their tests and runs them. Reads no
# input; every step is bounded in time.
set -euo pipefail
cd "$(dirname "$0")/.."
exec </dev/null
export DEBIAN_FRONTEND=noninteractive

need=()
command -v gmt >/dev/null || need+=(gmt)
[ -f /usr/share/gmt-gshhg/binned_GSHHS_h.nc ] || need+=(gmt-gshhg)
command -v gs >/dev/null || need+=(ghostscript)
command -v gdalinfo >/dev/null || need+=(gdal-bin)
[ -f /usr/include/gdal/gdal.h ] || need+=(libgdal-dev)
command -v parallel >/dev/null || need+=(parallel)
if [ ${#need[@]} -gt 0 ]; then
  echo "ci_extras: installing ${need[*]}"
  timeout 900 apt-get update -qq -o Acquire::Retries=3
  timeout 1800 apt-get install -y -qq -o Acquire::Retries=3 -o Dpkg::Options::=--force-confdef \
    -o Dpkg::Options::=--force-confold "${need[@]}" > /tmp/ci_extras_apt.log 2>&1 ||
    { tail -30 /tmp/ci_extras_apt.log; echo "ci_extras: installing the packages failed" >&2; exit 1; }
fi

fail() { echo "ci_extras: FAIL: $*" >&2; exit 1; }

# The README's first command, as a new user runs it.
timeout 1200 bash scripts/demo.sh
work=out/demo/drive/Thalvora/_mv4/_Interp
for f in ADR_SND_.asc ADR_SNDu.asc ADR_ITPb.asc ADR_SND_.txt _ADR_SNDa.txt; do
  [ -s "$work/$f" ] || fail "the demo left no $work/$f"
done
for f in ADR_SND_value ADR_SNDu_uncertainty ADR_ITPb_terrain; do
  png=out/demo/maps/$f.png
  [ -s "$png" ] || fail "the demo left no $png"
  [ "$(head -c 4 "$png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "$png is not a PNG"
done
# GDAL reads the grids with their coordinate system.
for f in ADR_SND_.asc ADR_SNDu.asc ADR_ITPb.asc; do
  info=$(gdalinfo "$work/$f")
  grep -q 'Size is 160, 120' <<< "$info" || fail "gdalinfo $f: $(grep Size <<< "$info")"
  grep -q 'GEOGCRS\["WGS 84"' <<< "$info" || fail "gdalinfo $f sees no WGS 84 coordinate system"
done
echo "ci_extras: the demo made its grids, listing, report and three maps"

# The tools and their tests in a build of their own.
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-tools -DCMAKE_BUILD_TYPE=Release -DMV4_TOOLS_TESTS=ON > /tmp/ci_extras_cmake.log 2>&1 ||
  { tail -30 /tmp/ci_extras_cmake.log; fail "configuring build-tools"; }
grep -q 'building relief_to_dab' /tmp/ci_extras_cmake.log || fail "GDAL was not found by cmake"
timeout 1800 cmake --build build-tools -j "$jobs" --target tools_tests
timeout 1800 ctest --test-dir build-tools -L tools --output-on-failure -j "$jobs"

# ---- entrance: the maps of the demo (cells as cells, land apart, samples
# over the value map, a terrain title without a parameter) and the run
# summary beside the audit report. Bounded: one extra rendering.
if ! command -v convert >/dev/null; then
  timeout 900 apt-get install -y -qq -o DPkg::Lock::Timeout=600 imagemagick > /tmp/ci_extras_im.log 2>&1 ||
    { tail -20 /tmp/ci_extras_im.log; fail "installing imagemagick"; }
fi
[ -s "$work/_ADR_SNDs.json" ] || fail "the demo left no run summary $work/_ADR_SNDs.json"
grep -q '"status": 0,' "$work/_ADR_SNDs.json" || fail "the demo's run summary does not say status 0"
# colours PNG RGB: how many pixels of the PNG hold the colour.
colours() { convert "$1" -format %c histogram:info:- | awk -v c="$2" 'index($0, c) { n += $1 } END { print n + 0 }'; }
maps=out/demo/maps
land=(191,191,191)
[ "$(colours "$maps/ADR_SND_value.png" "(${land[0]})")" -gt 1000 ] || fail "the value map draws no land"
[ "$(colours "$maps/ADR_SNDu_uncertainty.png" "(${land[0]})")" -gt 1000 ] || fail "the uncertainty map draws no land"
timeout 300 bash scripts/render_maps.sh --work "$work" --project ADR --param 13 --out out/demo/maps-plain --no-samples \
  > /tmp/ci_extras_maps.log || { cat /tmp/ci_extras_maps.log; fail "render_maps --no-samples"; }
with=$(colours "$maps/ADR_SND_value.png" "(0,0,0)") without=$(colours out/demo/maps-plain/ADR_SND_value.png "(0,0,0)")
[ "$with" -gt "$without" ] || fail "the value map draws no samples ($with black pixels, $without without them)"
grep -q 'ADR_ITPb_terrain.png: ADR: terrain depth of the cells$' /tmp/ci_extras_maps.log ||
  fail "the terrain map's title: $(grep terrain /tmp/ci_extras_maps.log)"
# Cells as cells: three cells of 1 degree in open sea, uncertainty 11.36,
# 50 (a cell without an estimate) and 11.36. Smoothed, the middle cell
# overshoots the top of the colour scale and comes out white.
step=out/demo/step
mkdir -p "$step"
for g in ADR_SNDu.asc ADR_SND_.asc ADR_ITPb.asc; do
  printf 'ncols        3\r\nnrows        1\r\nxllcorner    -40.000000\r\nyllcorner     30.000000\r\ncellsize       1.000000\r\nNODATA_value   -99.00\r\n' > "$step/$g"
done
printf '11.36 \r\n50.00 \r\n11.36 \r\n' >> "$step/ADR_SNDu.asc"
printf '20.00 \r\n-99.00 \r\n30.00 \r\n' >> "$step/ADR_SND_.asc"
printf ' -3000. \r\n -3000. \r\n -4000. \r\n' >> "$step/ADR_ITPb.asc"
timeout 300 bash scripts/render_maps.sh --work "$step" --project ADR --param 13 --out "$step/maps" --coast c > /dev/null ||
  fail "render_maps on three cells"
png=$step/maps/ADR_SNDu_uncertainty.png
w=$(identify -format %w "$png") h=$(identify -format %h "$png")
middle=$(convert "$png" -format "%[pixel:p{$((w / 2)),$((h / 3))}]" info:)
case "$middle" in *white*|*"255,255,255"*) fail "the cell without an estimate is drawn white: smoothed" ;; esac
echo "ci_extras: the maps draw cells as cells, land apart, the samples; the run summary is there"
# ---- end of entrance
