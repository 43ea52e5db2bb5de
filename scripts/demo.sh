#!/usr/bin/env bash
# The Adriatic demo (work area ADR), in one command:
#
#   bash scripts/demo.sh [--out DIR] [--build DIR] [--param N]... [--no-maps]
#
# Builds the two programs and the demo generator (into build/ unless --build
# says otherwise) when needed, lays out a drive folder standing for C: under
# out/demo/ (or --out), makes the synthetic relief file and point samples,
# runs prx_prep and then mv4_DEZu with their answers given and no pauses,
# keeps their console transcripts in logs/, writes the .prj files beside the
# grids, where GMT is installed renders the maps, and writes a run report
# (one HTML page) per parameter and prints its path. --param chooses the
# parameters to map (default 13, sand); give it again for more. MV4_GMT
# names the GMT command where it is not "gmt" on the PATH.
set -euo pipefail

# Installed as PREFIX/bin/mv4-*, the project's files lie in PREFIX/share/thalvora-mv4.
here=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
if [ -d "$here/share/thalvora-mv4" ]; then here=$here/share/thalvora-mv4; fi
. "$here/tools/mv4_settings.sh"
build="$here/build" out="$here/out/demo" maps=1 params=() stations=3000
# The installed demo runs the installed programs and writes under the current folder.
[ "$mv4_installed" = 0 ] || out="$PWD/out/demo"
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=${2:?}; shift 2 ;;
    --build) build=${2:?}; shift 2 ;;
    --param) params+=("${2:?}"); shift 2 ;;
    --no-maps) maps=0; shift ;;
    --stations) stations=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
[ ${#params[@]} -gt 0 ] || params=(13)
for p in "${params[@]}"; do
  mv4_param_info "$p" >/dev/null || { echo "demo: parameter $p has no suffix; choose one of 12-17, 19, 21-23, 25-28, 30" >&2; exit 2; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
step() { printf '\n== %s\n' "$*"; }

# 1. What is needed: the installed programs on the PATH, or in a clone built incrementally.
if [ "$mv4_installed" = 1 ]; then
  step "Using the installed mv4_DEZu, prx_prep and demo_synth"
  [ "$build" = "$here/build" ] || echo "demo: --build is for a clone; the installed demo uses the programs on the PATH" >&2
  for tool in mv4_DEZu prx_prep demo_synth; do
    command -v "$tool" >/dev/null || { echo "demo: $tool is not on the PATH (it is installed beside mv4-demo)" >&2; exit 1; }
  done
  bin_interp=$(command -v mv4_DEZu) bin_prx=$(command -v prx_prep) bin_synth=$(command -v demo_synth)
  echo "mv4_DEZu: $bin_interp"
else
build=$(mkdir -p "$build" && cd "$build" && pwd)
step "Building mv4_DEZu, prx_prep and the demo generator in $build"
for tool in cmake g++; do
  command -v "$tool" >/dev/null || { echo "demo: $tool is missing (Debian: apt-get install cmake g++ libtbb-dev libgtest-dev)" >&2; exit 1; }
done
[ -f /usr/include/oneapi/tbb.h ] || [ -f /usr/include/tbb/tbb.h ] ||
  { echo "demo: oneTBB is missing, which the programs are built with (Debian: apt-get install libtbb-dev)" >&2; exit 1; }
# A build folder configured before libgdal-dev was installed is configured
# again, or the relief file builder would never be built.
if [ -f "$build/CMakeCache.txt" ] && [ -f /usr/include/gdal/gdal.h ] &&
   grep -q '^GDAL_INCLUDE_DIR:PATH=.*NOTFOUND' "$build/CMakeCache.txt"; then
  echo "demo: GDAL is installed now; configuring $build again"
  rm -f "$build/CMakeCache.txt"
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  extra=()
  if [ ! -f /usr/include/gtest/gtest.h ]; then
    echo "demo: GoogleTest is not installed, so the tests are not configured in $build (apt-get install libgtest-dev)"
    extra+=(-DMV4_BUILD_TESTS=OFF)
  fi
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "${extra[@]}" > "$out/cmake-configure.log" 2>&1 ||
    { tail -20 "$out/cmake-configure.log" >&2; echo "demo: cmake configure failed (log: $out/cmake-configure.log)" >&2; exit 1; }
  if grep -q 'GDAL not found' "$out/cmake-configure.log"; then
    echo "demo: GDAL not found, so tools/relief_to_dab (the relief file builder for your own relief grid) is not"
    echo "      built; the demo does not need it. To build it: sudo apt-get install libgdal-dev, then run the demo again."
  fi
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target mv4_DEZu prx_prep demo_synth > "$out/cmake-build.log" 2>&1 ||
  { tail -30 "$out/cmake-build.log" >&2; echo "demo: build failed (log: $out/cmake-build.log)" >&2; exit 1; }
bin_interp="$build/mv4_DEZu" bin_prx="$build/prx_prep" bin_synth="$build/tools/demo_synth"
fi

# 2. A fresh drive folder standing for C:.
drive="$out/drive"
work="$drive/Thalvora/_mv4/_Interp"
relief="$drive/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab"
logs="$out/logs"
step "Laying out the drive folder $drive"
rm -rf "$drive" "$logs" "$out/maps" "$out"/ADR_*_report.html
mkdir -p "$work" "$(dirname "$relief")" "$logs"
cp "$here/demo/ADR/_ADR_ZUV.SET" "$here/demo/ADR/ADR_prx.asc" "$work/"

# 3. Synthetic relief and samples, from the committed land grid.
step "Making the synthetic relief file and $stations point samples"
"$bin_synth" --land "$here/demo/ADR/ADR_land_2m.asc" --relief "$relief" \
  --samples "$work/ADR_WWD.txt" --stations "$stations" | tee "$logs/demo_synth.log"

export MV4_PAUSE_SECONDS=0
# run NAME LOG PROGRAM OPTION...: runs a program on the drive folder with its
# answers as options, console text into LOG; its warnings and run summary
# come on standard error. Stops the demo when it does not end normally.
run() {
  local name=$1 log=$2 exe=$3 rc=0
  shift 3
  "$exe" --drive "$drive" "$@" --console "$log" < /dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -15 "$log" >&2
    echo "demo: $name ended with status $rc (console transcript: $log)" >&2
    exit 1
  fi
  echo "$name: ended normally; console transcript in $log"
}

# 4. The proximity table, then one interpolator run per parameter.
step "prx_prep: proximity grid to proximity table"
run prx_prep "$logs/prx_prep_ADR.log" "$bin_prx" --project ADR
for p in "${params[@]}"; do
  IFS='|' read -r suffix pname unit <<< "$(mv4_param_info "$p")"
  step "mv4_DEZu: ADR, parameter $p ($pname)"
  run mv4_DEZu "$logs/mv4_DEZu_ADR_$suffix.log" "$bin_interp" --project ADR --param "$p"
  for g in "ADR_${suffix}_.asc" "ADR_${suffix}u.asc" ADR_ITPb.asc; do
    [ -f "$work/$g" ] || { echo "demo: the run left no $work/$g" >&2; exit 1; }
    mv4_write_prj "$work/$g"
  done
done

# 5. Maps.
made_maps=0
if [ "$maps" = 1 ]; then
  if command -v "${MV4_GMT:-gmt}" >/dev/null && command -v gs >/dev/null; then
    for p in "${params[@]}"; do
      step "Maps of parameter $p"
      bash "$(mv4_script mv4-maps)" --work "$work" --project ADR --param "$p" --out "$out/maps" \
        > "$logs/render_maps_$p.log" 2>&1 || { cat "$logs/render_maps_$p.log" >&2; echo "demo: rendering the maps failed" >&2; exit 1; }
      cat "$logs/render_maps_$p.log"
    done
    made_maps=1
  else
    step "No maps: GMT (with Ghostscript) is not installed"
    echo "The grids are made; to see them as maps install GMT and run the demo again:"
    echo "  sudo apt-get install gmt gmt-gshhg ghostscript"
  fi
fi

# 6. The run report of each parameter, one HTML page with its pictures.
for p in "${params[@]}"; do
  IFS='|' read -r suffix pname unit <<< "$(mv4_param_info "$p")"
  step "Run report of parameter $p"
  bash "$(mv4_script mv4-report)" --work "$work" --project ADR --param "$p" --out "$out/ADR_${suffix}_report.html" \
    > "$logs/report_$p.log" 2>&1 || { cat "$logs/report_$p.log" >&2; echo "demo: writing the report failed" >&2; exit 1; }
  cat "$logs/report_$p.log"
done

# 7. Where everything is.
step "Done. The demo's samples and relief are synthetic; see $here/demo/README.md"
echo "Drive folder (C:):       $drive"
echo "Working folder:          $work"
for p in "${params[@]}"; do
  IFS='|' read -r suffix pname unit <<< "$(mv4_param_info "$p")"
  echo "$pname (parameter $p):"
  echo "  value grid:            $work/ADR_${suffix}_.asc"
  echo "  uncertainty grid:      $work/ADR_${suffix}u.asc"
  echo "  point listing:         $work/ADR_${suffix}_.txt"
  echo "  audit report:          $work/_ADR_${suffix}a.txt"
  echo "  run summary:           $work/_ADR_${suffix}s.json"
  [ "$made_maps" = 1 ] && echo "  maps:                  $out/maps/ADR_${suffix}_value.png, ADR_${suffix}u_uncertainty.png"
  echo "  report:                $out/ADR_${suffix}_report.html"
done
echo "Terrain grid:            $work/ADR_ITPb.asc"
[ "$made_maps" = 1 ] && echo "Terrain map:             $out/maps/ADR_ITPb_terrain.png"
echo "Console transcripts:     $logs"
