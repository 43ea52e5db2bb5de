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

# ---- GDAL/OGR tools, fast proximity grids, the Slurm job array ----
# samples_to_wwd, export_grids and proximity_grid run in the tool tests
# above when oneTBB and nanoflann were there at configure time; otherwise
# they are installed, configured and run here. Then the job array of
# docs/many-runs.md on a one-node Slurm cluster of this machine.
need=()
[ -f /usr/include/nanoflann.hpp ] || need+=(libnanoflann-dev)
[ -f /usr/include/tbb/parallel_for.h ] || need+=(libtbb-dev)
command -v slurmctld >/dev/null && command -v slurmd >/dev/null || need+=(slurm-wlm)
command -v munged >/dev/null || need+=(munge)
if [ ${#need[@]} -gt 0 ]; then
  echo "ci_extras: installing ${need[*]}"
  timeout 900 apt-get update -qq -o Acquire::Retries=3
  timeout 1200 apt-get install -y -qq -o Acquire::Retries=3 -o Dpkg::Options::=--force-confdef \
    -o Dpkg::Options::=--force-confold "${need[@]}" > /tmp/ci_extras_apt.log 2>&1 ||
    { tail -30 /tmp/ci_extras_apt.log; fail "installing ${need[*]} failed"; }
fi
if ! grep -q 'building proximity_grid' /tmp/ci_extras_cmake.log; then
  cmake -S . -B build-tools > /tmp/ci_extras_cmake2.log 2>&1 || { tail -30 /tmp/ci_extras_cmake2.log; fail "configuring build-tools again"; }
  grep -q 'building proximity_grid' /tmp/ci_extras_cmake2.log || fail "oneTBB or nanoflann was not found by cmake"
  timeout 1800 cmake --build build-tools -j "$jobs" --target tools_tests
  timeout 900 ctest --test-dir build-tools -R '^(samples_and_exports|proximity_grid_vs_ldistg)$' --output-on-failure
fi
timeout 900 bash tools/tests/slurm_array_test.sh . build-tools
echo "ci_extras: GDAL/OGR tools, proximity grids and the Slurm job array as expected"
