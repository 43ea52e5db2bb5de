#!/usr/bin/env bash
# Checks what `cmake --install` makes of a build folder: installs it into a
# fresh prefix, then checks that the programs, the tools, the scripts, the
# files the scripts read and the man pages are where they belong; that every
# man page has its sections, renders with `man -l` without a warning and
# lists in OPTIONS exactly the long options (every --word) that the --help of
# its program prints; and runs the installed demo, without maps, from an
# unrelated folder with the prefix's bin first on the PATH.
#
#   bash scripts/check_install.sh BUILD [--prefix DIR] [--strict]
#
#   --prefix DIR  install into DIR and keep it (default: a temporary folder,
#                 removed at the end)
#   --strict      also a failure: a man page whose program is not installed,
#                 an installed program without a man page, no `man` command
#                 (by default each is a note: a build without GDAL has no
#                 relief_to_dab, and a page may be on its way)
# Ends with status 0 when every check passed, 1 when one failed.
set -euo pipefail

src=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
build="" prefix="" strict=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=${2:?}; shift 2 ;;
    --strict) strict=1; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check_install: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$build" ] || { echo "check_install: give one build folder" >&2; exit 2; }; build=$1; shift ;;
  esac
done
[ -n "$build" ] && [ -f "$build/CMakeCache.txt" ] || { echo "check_install: $build is no configured build folder" >&2; exit 2; }
build=$(cd "$build" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mv4-check-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ -z "$prefix" ]; then prefix=$scratch/prefix; fi
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

failures=0
fail() { echo "check_install: FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "check_install: note: $*"; }
# soft MESSAGE: a failure with --strict, else a note.
soft() { if [ "$strict" = 1 ]; then fail "$*"; else note "$*"; fi; }

# cmake --install lists what it installed in BUILD/install_manifest.txt; the
# list of the user's own install is kept.
manifest=$build/install_manifest.txt
if [ -f "$manifest" ]; then cp -p "$manifest" "$scratch/manifest"; fi
rc=0
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1 || rc=$?
if [ -f "$scratch/manifest" ]; then mv "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi
[ "$rc" -eq 0 ] || { cat "$scratch/install.log" >&2; echo "check_install: FAIL: cmake --install $build" >&2; exit 1; }
bin=$prefix/bin man1=$prefix/share/man/man1 data=$prefix/share/thalvora-mv4

# 1. Where everything belongs.
expect_bin=(mv4_DEZu prx_prep mv4-demo mv4-maps mv4-jobs mv4-proximity-grid)
[ -f "$src/scripts/report.sh" ] && expect_bin+=(mv4-report)
# Every program the tools folder built (demo_synth, relief_to_dab where GDAL was found, ...).
for f in "$build"/tools/*; do
  if [ -f "$f" ] && [ -x "$f" ]; then expect_bin+=("$(basename "$f")"); fi
done
for p in "${expect_bin[@]}"; do
  [ -f "$bin/$p" ] && [ -x "$bin/$p" ] || fail "$bin/$p is not installed as a program"
done
for f in tools/mv4_settings.sh demo/README.md demo/ADR/_ADR_ZUV.SET demo/ADR/ADR_prx.asc demo/ADR/ADR_land_2m.asc; do
  cmp -s "$src/$f" "$data/$f" || fail "$data/$f is not the clone's $f"
done
[ -f "$prefix/share/doc/thalvora-mv4/README.md" ] || fail "the README is not in $prefix/share/doc/thalvora-mv4"
for f in "$src"/docs/*; do
  [ -e "$prefix/share/doc/thalvora-mv4/$(basename "$f")" ] || fail "docs/$(basename "$f") is not in $prefix/share/doc/thalvora-mv4"
done
shopt -s nullglob
for page in "$src"/man/man1/*.1; do
  cmp -s "$page" "$man1/$(basename "$page")" || fail "man/man1/$(basename "$page") is not installed in $man1"
done
for p in "$bin"/*; do
  [ -f "$man1/$(basename "$p").1" ] || soft "$(basename "$p") is installed without a man page"
done

# 2. The man pages against the programs.
# help_options PROGRAM: the long options its --help prints, one a line.
help_options() { grep -oE -- '--[A-Za-z][A-Za-z0-9-]*' | sort -u; }
# page_options PAGE: the long options named in the OPTIONS section of a page,
# with the roff escapes for minus, fonts and zero-width breaks taken out.
page_options() {
  awk '/^\.SH/ { on = ($0 ~ /^\.SH +"?OPTIONS"?[ \t]*$/); next } on' "$1" |
    sed -e 's/\\-/-/g' -e 's/\\f\[[^]]*\]//g' -e 's/\\f([A-Z][A-Z]//g' -e 's/\\f[A-Z1-4]//g' -e 's/\\&//g' |
    grep -oE -- '--[A-Za-z][A-Za-z0-9-]*' | sort -u || true
}
have_man=1
command -v man >/dev/null || { have_man=0; soft "no man command: the pages are not rendered (Debian: apt-get install man-db)"; }
pages=0
for page in "$man1"/*.1; do
  pages=$((pages + 1))
  name=$(basename "$page" .1)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
    grep -qE "^\.SH +\"?$section\"?[[:space:]]*$" "$page" || fail "$name.1 has no $section section"
  done
  if [ "$have_man" = 1 ]; then
    if ! MANWIDTH=80 man --warnings -P cat -l "$page" > "$scratch/page.txt" 2> "$scratch/page.err"; then
      fail "man -l $name.1 failed: $(head -1 "$scratch/page.err")"
    elif [ -s "$scratch/page.err" ]; then
      fail "man -l $name.1 warns: $(head -1 "$scratch/page.err")"
    elif ! grep -q "^NAME" "$scratch/page.txt" || ! grep -qF -- "$name" "$scratch/page.txt"; then
      fail "man -l $name.1 renders no NAME naming $name"
    fi
  fi
  if [ ! -x "$bin/$name" ]; then
    soft "$name.1: no program $name is installed, so its options are not compared"
    continue
  fi
  rc=0
  (cd "$scratch" && timeout 60 "$bin/$name" --help < /dev/null > "$scratch/help.txt" 2> "$scratch/help.err") || rc=$?
  if [ "$rc" -ne 0 ] || [ ! -s "$scratch/help.txt" ]; then
    fail "$name --help ended with status $rc and printed $(wc -c < "$scratch/help.txt") bytes: $(head -1 "$scratch/help.err")"
    continue
  fi
  # A script's help is its head comment: no line of its code may show.
  if [ "$(head -c 2 "$bin/$name")" = "#!" ]; then
    code=$(grep -vE '^[[:space:]]*(#|$)' "$bin/$name" | sed 's/^[[:space:]]*//' | sort -u | comm -12 - <(sed 's/^[[:space:]]*//' "$scratch/help.txt" | sort -u) | head -1)
    [ -z "$code" ] || fail "$name --help prints a line of its code: $code"
  fi
  help_options < "$scratch/help.txt" > "$scratch/help.opts"
  page_options "$page" > "$scratch/page.opts"
  if ! cmp -s "$scratch/help.opts" "$scratch/page.opts"; then
    only_help=$(comm -23 "$scratch/help.opts" "$scratch/page.opts" | tr '\n' ' ')
    only_page=$(comm -13 "$scratch/help.opts" "$scratch/page.opts" | tr '\n' ' ')
    fail "$name: --help and $name.1 list other options (only in --help: ${only_help:-none}; only in the page's OPTIONS: ${only_page:-none})"
  fi
done
[ "$pages" -gt 0 ] || fail "no man page is installed in $man1"

# 3. The installed demo, from a folder that is neither the clone nor the prefix.
away=$scratch/elsewhere
mkdir -p "$away"
rc=0
(cd "$away" && env PATH="$bin:/usr/local/bin:/usr/bin:/bin" MV4_GMT=gmt-not-installed \
  timeout 600 mv4-demo --no-maps --stations 300) > "$scratch/demo.log" 2>&1 || rc=$?
work=$away/out/demo/drive/Thalvora/_mv4/_Interp
if [ "$rc" -ne 0 ]; then
  tail -15 "$scratch/demo.log" >&2
  fail "the installed mv4-demo ended with status $rc"
else
  for f in ADR_SND_.asc ADR_SNDu.asc ADR_ITPb.asc ADR_SND_.txt _ADR_SNDa.txt; do
    [ -s "$work/$f" ] || fail "the installed demo left no $work/$f"
  done
  grep -qF "mv4_DEZu: $bin/mv4_DEZu" "$scratch/demo.log" || fail "the installed demo did not run $bin/mv4_DEZu"
  if grep -rqF -e "$src" -e "$build" "$scratch/demo.log" "$away/out"; then
    fail "the installed demo reached into the clone or the build folder: $(grep -rlF -e "$src" -e "$build" "$scratch/demo.log" "$away/out" | head -1)"
  fi
  # One job of the installed job runner on the demo's inputs, with the programs beside it.
  rc=0
  (cd "$away" && env PATH="$bin:/usr/local/bin:/usr/bin:/bin" timeout 600 mv4-jobs --source "$work" \
    --relief "$away/out/demo/drive/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab" --out "$away/jobs" --one ADR 14) \
    > "$scratch/jobs.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    fail "the installed mv4-jobs ended with status $rc: $(tail -1 "$scratch/jobs.log")"
  else
    [ -s "$away/jobs/results/ADR/ADR_MUD_.asc" ] || fail "the installed mv4-jobs left no results/ADR/ADR_MUD_.asc"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "check_install: $failures check(s) failed (install tree: $prefix)" >&2
  exit 1
fi
echo "check_install: $prefix holds the programs, scripts, data and $pages man page(s), in step with --help; the installed demo ran"
