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
