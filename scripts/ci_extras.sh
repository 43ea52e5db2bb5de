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
command -v jq >/dev/null || need+=(jq)
[ -x /usr/bin/chromium ] || need+=(chromium)
[ -f /usr/include/nanoflann.hpp ] || need+=(libnanoflann-dev)
[ -f /usr/include/tbb/parallel_for.h ] || need+=(libtbb-dev)
command -v slurmctld >/dev/null && command -v slurmd >/dev/null || need+=(slurm-wlm)
command -v munged >/dev/null || need+=(munge)
command -v man >/dev/null || need+=(man-db)
dpkg -s imagemagick >/dev/null 2>&1 || need+=(imagemagick)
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
# ---- end of GDAL/OGR tools ----

# ---- install: cmake --install, the installed demo, the man pages, the Debian package ----
# A build of the programs and tools alone is installed into a temporary
# prefix; the install check holds every man page to its program's --help and
# renders it with man -l; the installed demo runs from an unrelated folder
# with the prefix first on the PATH and must make the clone demo's grid
# bytes and its maps; cpack makes the .deb, which must hold what the install
# holds, declare its dependencies and be installable by apt-get (checked
# with apt-get's simulation, so that CI's machine keeps no package of it).
(
  set -euo pipefail
  if ! command -v man >/dev/null; then
    echo "ci_extras: installing man-db"
    timeout 900 apt-get update -qq -o Acquire::Retries=3
    timeout 900 apt-get install -y -qq -o Acquire::Retries=3 man-db > /tmp/ci_extras_apt_man.log 2>&1 ||
      { tail -20 /tmp/ci_extras_apt_man.log; fail "installing man-db"; }
  fi
  root=$(mktemp -d /tmp/mv4-ci-install.XXXXXX)
  trap 'rm -rf "$root"' EXIT
  prefix=$root/prefix
  cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DMV4_BUILD_TESTS=OFF > /tmp/ci_extras_install_cmake.log 2>&1 ||
    { tail -30 /tmp/ci_extras_install_cmake.log; fail "configuring build-install"; }
  timeout 1800 cmake --build build-install -j "$jobs" > /tmp/ci_extras_install_build.log 2>&1 ||
    { tail -30 /tmp/ci_extras_install_build.log; fail "building build-install"; }
  [ -x build-install/tools/relief_to_dab ] || fail "build-install has no relief_to_dab (GDAL not found)"
  timeout 900 bash scripts/check_install.sh build-install --strict --prefix "$prefix" || fail "the install check"

  # The installed demo, maps included, as a user runs it after installing.
  mkdir -p "$root/away"
  (cd "$root/away" && PATH="$prefix/bin:$PATH" timeout 1200 mv4-demo) > "$root/demo.log" 2>&1 ||
    { tail -20 "$root/demo.log"; fail "the installed mv4-demo"; }
  grep -qF "mv4_DEZu: $prefix/bin/mv4_DEZu" "$root/demo.log" || fail "the installed demo did not run the installed mv4_DEZu"
  # The clone's demo, as the README's first command runs it, for the bytes to compare.
  timeout 1200 bash scripts/demo.sh --no-maps --out "$root/clone" > "$root/clone.log" 2>&1 ||
    { tail -20 "$root/clone.log"; fail "the clone's demo"; }
  cwork=$root/clone/drive/Thalvora/_mv4/_Interp iwork=$root/away/out/demo/drive/Thalvora/_mv4/_Interp
  for f in ADR_SND_.asc ADR_SNDu.asc ADR_ITPb.asc ADR_SND_.txt ADR_SNDd.TXT ADR_SND_.prj; do
    [ -s "$iwork/$f" ] || fail "the installed demo left no $iwork/$f"
    cmp -s "$cwork/$f" "$iwork/$f" || fail "the installed demo's $f differs from the clone demo's"
  done
  for f in ADR_SND_value ADR_SNDu_uncertainty ADR_ITPb_terrain; do
    png=$root/away/out/demo/maps/$f.png
    [ "$(head -c 4 "$png" 2>/dev/null | od -An -c | tr -d ' ')" = "211PNG" ] || fail "the installed demo left no map $png"
  done
  if grep -rqF -- "$PWD" "$root/demo.log" "$root/away/out/demo/logs"; then fail "the installed demo reached into the clone"; fi

  # The Debian package.
  (cd build-install && timeout 600 cpack -G DEB > /tmp/ci_extras_cpack.log 2>&1) ||
    { tail -20 /tmp/ci_extras_cpack.log; fail "cpack -G DEB"; }
  deb=$(ls build-install/thalvora-mv4_*.deb)
  listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's,^\./,/,')
  for p in "$prefix"/bin/* "$prefix"/share/man/man1/*.1; do
    grep -qx "/usr${p#"$prefix"}" <<< "$listing" || fail "dpkg-deb -c $deb lists no /usr${p#"$prefix"}"
  done
  # Exactly the files of the install tree, under /usr.
  diff <(grep -v '/$' <<< "$listing" | sort) <(cd "$prefix" && find . ! -type d | sed 's,^\.,/usr,' | sort) ||
    fail "$deb holds other files than cmake --install"
  grep -q 'libtbb' <<< "$(dpkg-deb -f "$deb" Depends)" || fail "$deb does not depend on libtbb"
  for r in gdal gmt; do
    grep -q "$r" <<< "$(dpkg-deb -f "$deb" Recommends)" || fail "$deb does not recommend $r"
  done
  apt-get install -s "./$deb" > "$root/apt.log" 2>&1 || { cat "$root/apt.log"; fail "apt-get cannot install $deb"; }
  grep -q '^Inst thalvora-mv4 ' "$root/apt.log" || { cat "$root/apt.log"; fail "apt-get would not install thalvora-mv4"; }
  # The packaged programs run from the unpacked package.
  dpkg-deb -x "$deb" "$root/unpacked"
  "$root/unpacked/usr/bin/mv4_DEZu" --version > /dev/null || fail "the packaged mv4_DEZu does not run"
  "$root/unpacked/usr/bin/prx_prep" --version > /dev/null || fail "the packaged prx_prep does not run"
  mkdir -p "$root/away-deb"
  (cd "$root/away-deb" && PATH="$root/unpacked/usr/bin:$PATH" timeout 600 mv4-demo --no-maps) > "$root/demo-deb.log" 2>&1 ||
    { tail -20 "$root/demo-deb.log"; fail "the packaged mv4-demo"; }
  cmp -s "$cwork/ADR_SND_.asc" "$root/away-deb/out/demo/drive/Thalvora/_mv4/_Interp/ADR_SND_.asc" ||
    fail "the packaged demo's ADR_SND_.asc differs from the clone demo's"
  echo "ci_extras: installed into a prefix, the installed demo made the clone demo's grids and maps; $(basename "$deb") holds the install tree and its demo runs"
)
# ---- end of install ----
# ---- run report (validation branch): the demo's report in headless Chromium
# Installs Chromium and jq where missing; every step is bounded in time.
need=()
[ -x /usr/bin/chromium ] || need+=(chromium)
command -v jq >/dev/null || need+=(jq)
if [ ${#need[@]} -gt 0 ]; then
  echo "ci_extras: installing ${need[*]}"
  timeout 900 apt-get update -qq -o Acquire::Retries=3
  timeout 1800 apt-get install -y -qq -o Acquire::Retries=3 "${need[@]}" > /tmp/ci_extras_apt.log 2>&1 ||
    { tail -30 /tmp/ci_extras_apt.log; fail "installing ${need[*]}"; }
fi
report_tmp=$(mktemp -d)
report_work=out/demo/drive/Thalvora/_mv4/_Interp
# browse PAGE OUT-PNG: a screenshot of the page, and its DOM on standard output.
browse() {
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
               --disable-component-update --disable-sync --window-size=1280,3000)
  [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
  local profile
  profile=$(mktemp -d "$report_tmp/profile.XXXXXX")
  timeout 120 /usr/bin/chromium "${flags[@]}" --user-data-dir="$profile/a" --screenshot="$2" "file://$1" \
    > "$report_tmp/chromium.log" 2>&1 || { tail -5 "$report_tmp/chromium.log"; fail "chromium could not take a screenshot of $1"; }
  timeout 120 /usr/bin/chromium "${flags[@]}" --user-data-dir="$profile/b" --dump-dom "file://$1" 2>>"$report_tmp/chromium.log" ||
    { tail -5 "$report_tmp/chromium.log"; fail "chromium could not read $1"; }
}
# png_size FILE: width and height from the PNG header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'; }
# holds TEXT: the DOM holds TEXT.
holds() { grep -qF -- "$1" "$report_tmp/dom.html" || fail "the report's page does not hold '$1'"; }
six() { if [ "$1" = null ]; then echo -; else LC_ALL=C printf '%.6g' "$1"; fi; }

page=$PWD/out/demo/ADR_SND_report.html
[ -s "$page" ] || fail "the demo left no report $page"
! grep -qE '(src|href)="(https?:)?//' "$page" || fail "the report refers to something outside itself"
browse "$page" "$report_tmp/shot.png" > "$report_tmp/dom.html"
read -r w h < <(png_size "$report_tmp/shot.png")
[ "$w" -ge 800 ] && [ "$h" -ge 1000 ] && [ "$(stat -c %s "$report_tmp/shot.png")" -gt 50000 ] ||
  fail "the report's screenshot is ${w}x$h, $(stat -c %s "$report_tmp/shot.png") bytes"
[ "$(grep -c 'src="data:image/png;base64,' "$page")" -ge 5 ] || fail "the report does not embed its five pictures"
# The validation figures: those of the run summary, or recomputed here from
# the validation table when the run wrote no summary.
summary=$report_work/_ADR_SNDs.json
if [ -f "$summary" ]; then
  figures=$(jq -r '.validation | [.held_back, .covered, .bias, .mae, .rmse, .r2, .within_1u, .within_2u] | map(tostring) | join(" ")' "$summary")
else
  holds "No run summary"
  figures=$(tr -d '\r' < "$report_work/_ADR_SNDv.csv" | awk -F, 'NR > 1 { n++ } NR > 1 && $8 == "yes" { c++; r = $6; a = r < 0 ? -r : r
      s += r; m += a; q += r * r; o[c] = $4; so += $4; w1 += a <= $7; w2 += a <= 2 * $7 }
      END { mu = so / c; for (k = 1; k <= c; k++) t += (o[k] - mu) ^ 2
            printf "%d %d %.17g %.17g %.17g %.17g %.17g %.17g\n", n, c, s / c, m / c, sqrt(q / c), 1 - q / t, w1 / c, w2 / c }')
fi
read -r n c bias mae rmse r2 w1 w2 <<< "$figures"
[ "$c" -gt 0 ] || fail "the demo's validation covers no sample"
holds "<td class=\"n\">$n</td>"; holds "<td class=\"n\">$c</td>"
for x in "$bias" "$mae" "$rmse" "$r2" "$w1" "$w2"; do holds "<td class=\"n\">$(six "$x")"; done
# A run summary with every key: its counts, warnings, status and figures.
mkdir -p "$report_tmp/work"
for f in ADR_SND_.asc ADR_SNDu.asc ADR_ITPb.asc _ADR_SNDa.txt _ADR_SNDv.csv; do cp "$report_work/$f" "$report_tmp/work/"; done
cp tests/fixtures/report/_ADR_SNDs.json "$report_tmp/work/"
timeout 600 bash scripts/report.sh --work "$report_tmp/work" --project ADR --param 13 --out "$report_tmp/fixture.html" > /dev/null
browse "$report_tmp/fixture.html" "$report_tmp/shot2.png" > "$report_tmp/dom.html"
holds "0 (normal end)"; holds "12.5 s"; holds "fixture-1.0"
holds "<td class=\"n\">2431</td>"; holds "rejected: no value for the parameter"; holds "<td class=\"n\">9731</td>"
holds "blank field &lt;,,&gt; read as 0 &amp; counted"
read -r n c bias mae rmse r2 w1 w2 < <(jq -r '.validation | [.held_back, .covered, .bias, .mae, .rmse, .r2, .within_1u, .within_2u] | map(tostring) | join(" ")' "$report_tmp/work/_ADR_SNDs.json")
for x in "$bias" "$mae" "$rmse" "$r2" "$w1" "$w2"; do holds "<td class=\"n\">$(six "$x")"; done
holds "from the run summary"
# run_jobs.sh --report: one report per job, beside the job's results.
mkdir -p "$report_tmp/source/ADR"
for f in _ADR_ZUV.SET ADR_WWD.txt ADR_prx.asc; do cp "$report_work/$f" "$report_tmp/source/ADR/"; done
timeout 600 bash scripts/run_jobs.sh --source "$report_tmp/source" --relief out/demo/drive/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab \
  --out "$report_tmp/jobs" --jobs 1 --report --one ADR 13 > /dev/null || fail "run_jobs.sh --report --one ADR 13"
grep -q 'id="validation"' "$report_tmp/jobs/results/ADR/ADR_SND_report.html" || fail "run_jobs.sh --report left no report with validation"
rm -rf "$report_tmp"
echo "ci_extras: the demo's report renders in Chromium (${w}x$h) with its validation figures"
# ---- end of run report

# ---- entrance: the maps of the demo (cells as cells, land apart, samples
# over the value map, a terrain title without a parameter) and the run
# summary beside the audit report. Bounded: one extra rendering.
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
