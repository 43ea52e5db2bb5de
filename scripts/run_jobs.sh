#!/usr/bin/env bash
# Runs many interpolator jobs, each a (work area, parameter) pair, at once.
# The programs use fixed work file names, so every job gets its own drive
# folder, laid out from a shared source: the work area's inputs linked (or
# copied), the relief file linked and only ever read. The outputs of every
# job are collected into results/<AREA>/.
#
#   bash scripts/run_jobs.sh --source DIR --relief FILE --out DIR [--jobs N] JOBLIST
#   bash scripts/run_jobs.sh --source DIR --relief FILE --out DIR --one AREA PARAM
#   bash scripts/run_jobs.sh --out DIR --summary [JOBLIST]
#
# JOBLIST has one job a line, "AREA PARAM" (for example "ADR 13"); blank
# lines and lines starting with # are skipped. --one runs a single job (for
# GNU parallel or a Slurm job array), --summary reports what the jobs under
# --out left and fails when any failed or, given the job list, left nothing.
#
#   --source DIR  holds each work area's _AREA_ZUV.SET, AREA_WWD.txt and
#                 AREA_prx.asc, in DIR/AREA/ or in DIR itself
#   --relief FILE the 2-arc-minute relief file (ETOPO2.dab) every job reads
#   --out DIR     results/ and, unless --runs says otherwise, runs/ go here
#   --runs DIR    where the jobs' drive folders go (a local disk on a cluster)
#   --jobs N      jobs at once (default: the number of processors)
#   --threads N   workers of each job (MV4_THREADS); default: the processors
#                 shared among the jobs at once, or MV4_THREADS when it is set
#   --bin DIR     where mv4_DEZu and prx_prep are (default: build/)
#   --copy        copy the inputs into each drive folder instead of linking
#   --maps        render each job's maps with GMT into results/AREA/maps/
#   --report      write each job's run report, results/AREA/AREA_SUF_report.html
set -euo pipefail

self="$0"
# Installed as PREFIX/bin/mv4-*, the project's files lie in PREFIX/share/thalvora-mv4.
here=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
if [ -d "$here/share/thalvora-mv4" ]; then here=$here/share/thalvora-mv4; fi
. "$here/tools/mv4_settings.sh"

die() { echo "run_jobs: $*" >&2; exit 2; }
usage() { sed -n '2,28p' "$self" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }

source_dir="" relief="" out="" runs="" jobs=$(nproc 2>/dev/null || echo 2) bin="$here/build"
# Installed, the programs lie beside this script.
[ "$mv4_installed" = 0 ] || bin=$(dirname "$(readlink -f "$0")")
copy=0 maps=0 report=0 mode=list one_area="" one_param="" joblist="" threads=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=${2:?}; shift 2 ;;
    --relief) relief=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --threads) threads=${2:?}; shift 2 ;;
    --bin) bin=${2:?}; shift 2 ;;
    --copy) copy=1; shift ;;
    --maps) maps=1; shift ;;
    --report) report=1; shift ;;
    --one) mode=one; one_area=${2:?"--one needs AREA PARAM"}; one_param=${3:?"--one needs AREA PARAM"}; shift 3 ;;
    --summary) mode=summary; shift ;;
    -h|--help) usage 0 ;;
    -*) echo "run_jobs: unknown option $1" >&2; usage ;;
    *) [ -z "$joblist" ] || die "give one job list, not '$joblist' and '$1'"; joblist=$1; shift ;;
  esac
done
[ -n "$out" ] || die "--out is needed"
mkdir -p "$out"
out=$(cd "$out" && pwd)
results="$out/results"

# summary [all]: the status line of every job (of the failed ones only
# without "all"), then the counts; fails when any job failed. The jobs in
# the array `expected` that left no status line count as failed too: a job
# killed before its end (a time limit, say) writes none.
expected=()
summary() {
  local n=0 bad=0 f job
  shopt -s nullglob
  for f in "$results"/status/*.status; do
    n=$((n + 1))
    if grep -q '^[^ ]* [^ ]* ok ' "$f"; then
      [ "${1:-}" = all ] && cat "$f"
    else
      bad=$((bad + 1))
      cat "$f"
    fi
  done
  for job in "${expected[@]}"; do
    [ -f "$results/status/${job/ /_}.status" ] && continue
    echo "$job missing: the job left no status line (it did not finish)"
    n=$((n + 1)) bad=$((bad + 1))
  done
  [ "$n" -gt 0 ] || { echo "run_jobs: no job has run under $out" >&2; return 1; }
  echo "run_jobs: $n jobs, $((n - bad)) ended normally, $bad failed; results in $results"
  [ "$bad" -eq 0 ]
}
if [ "$mode" = summary ]; then
  if [ -n "$joblist" ]; then
    [ -r "$joblist" ] || die "$joblist: cannot be read"
    while read -r area param _; do
      [[ -z "${area:-}" || $area == \#* ]] || expected+=("$area ${param%$'\r'}")
    done < "$joblist"
  fi
  summary all
  exit
fi

[ -n "$source_dir" ] || die "--source is needed"
[ -n "$relief" ] || die "--relief is needed"
[ -d "$source_dir" ] || die "$source_dir: no such folder"
source_dir=$(cd "$source_dir" && pwd)
[ -f "$relief" ] && [ -r "$relief" ] || die "$relief: the relief file cannot be read"
relief=$(cd "$(dirname "$relief")" && pwd)/$(basename "$relief")
[ -x "$bin/mv4_DEZu" ] && [ -x "$bin/prx_prep" ] ||
  die "$bin holds no mv4_DEZu and prx_prep; build them first (bash scripts/demo.sh does, or cmake --build build)"
bin=$(cd "$bin" && pwd)
runs=${runs:-$out/runs}
mkdir -p "$runs" "$results/status"
runs=$(cd "$runs" && pwd)

# inputs_of AREA: the folder holding the area's inputs.
inputs_of() {
  if [ -f "$source_dir/$1/_$1_ZUV.SET" ]; then echo "$source_dir/$1"; else echo "$source_dir"; fi
}

# check_job AREA PARAM: a refusal on standard error, or nothing.
check_job() {
  local area=$1 param=$2 dir f
  [ "${#area}" -eq 3 ] || { echo "work area '$area' is not a three-letter code"; return 1; }
  case "$area" in */*|*\\*|*[[:cntrl:]]*) echo "work area '$area' may not hold / or \\"; return 1 ;; esac
  [[ $param =~ ^[0-9][0-9]$ ]] && mv4_param_info "$param" >/dev/null ||
    { echo "parameter '$param' of $area is not one of 12-17, 19, 21-23, 25-28, 30"; return 1; }
  dir=$(inputs_of "$area")
  for f in "_${area}_ZUV.SET" "${area}_WWD.txt" "${area}_prx.asc"; do
    [ -f "$dir/$f" ] || { echo "$dir/$f: missing input of work area $area"; return 1; }
  done
}

# last_words LOG: what a failed program said last, on standard error (its
# message of a record error) or else on its console.
last_words() {
  local said
  said=$(grep -v '^mv4_DEZu: \|^prx_prep: \|^  ' "$1.err" 2>/dev/null | grep -v '^ *$' | tail -1)
  [ -n "$said" ] || said=$(grep -v '^ *$' "$1.log" 2>/dev/null | tail -1 | sed 's/^ *//')
  printf '%s' "$said"
}

# run_one AREA PARAM: the whole job in its own drive folder.
run_one() {
  local area=$1 param=$2 problem suffix pname unit job drive work logs dir f rc=0 start
  start=$(date +%s)
  if ! problem=$(check_job "$area" "$param"); then
    # A refused job still leaves its status line where its name allows one.
    if [[ $area =~ ^[A-Za-z0-9_-]{3}$ && $param =~ ^[0-9]{1,3}$ ]]; then
      echo "$area $param failed 0s $problem" > "$results/status/${area}_$param.status"
    fi
    die "$problem"
  fi
  IFS='|' read -r suffix pname unit <<< "$(mv4_param_info "$param")"
  job="$runs/${area}_$param"
  drive="$job/drive"
  work="$drive/Thalvora/_mv4/_Interp"
  logs="$results/$area/logs"
  rm -rf "$job"
  mkdir -p "$work" "$drive/Thalvora/_mv4/_Bathy/_Etopo2" "$logs"
  dir=$(inputs_of "$area")
  for f in "_${area}_ZUV.SET" "${area}_WWD.txt" "${area}_prx.asc"; do
    if [ "$copy" = 1 ]; then cp "$dir/$f" "$work/"; else ln -s "$dir/$f" "$work/$f"; fi
  done
  ln -s "$relief" "$drive/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab"

  local status="$results/status/${area}_$param.status"
  finish() {  # finish WORD DETAIL: the job's status line
    printf '%s %s %s %ss %s\n' "$area" "$param" "$1" "$(( $(date +%s) - start ))" "$2" > "$status.part"
    mv "$status.part" "$status"
    cat "$status"
  }
  export MV4_PAUSE_SECONDS=0
  # The answers as options; the console text goes to the .log, warnings and
  # messages of standard error to the .err beside it.
  local log="$logs/${area}_${param}_prx_prep"
  "$bin/prx_prep" --drive "$drive" --project "$area" --console "$log.log" < /dev/null 2> "$log.err" || rc=$?
  if [ "$rc" -ne 0 ]; then
    finish failed "prx_prep status $rc: $(last_words "$log")"
    return 1
  fi
  log="$logs/${area}_${param}_mv4_DEZu"
  "$bin/mv4_DEZu" --drive "$drive" --project "$area" --param "$param" --console "$log.log" < /dev/null 2> "$log.err" ||
    rc=$?
  if [ "$rc" -ne 0 ]; then
    finish failed "mv4_DEZu status $rc: $(last_words "$log")"
    return 1
  fi
  # Collected by a copy and a rename, so that jobs of one area writing the
  # same terrain grid never leave it half written.
  for f in "${area}_${suffix}_.asc" "${area}_${suffix}u.asc" "${area}_ITPb.asc"; do
    [ -f "$work/$f" ] || { finish failed "the run left no $f"; return 1; }
    mv4_write_prj "$work/$f"
  done
  for f in "${area}_${suffix}_.asc" "${area}_${suffix}_.prj" "${area}_${suffix}u.asc" "${area}_${suffix}u.prj" \
           "${area}_ITPb.asc" "${area}_ITPb.prj" "${area}_${suffix}_.txt" "_${area}_${suffix}a.txt" \
           "${area}_${suffix}d.TXT" "${area}_${suffix}c.TXT" "_${area}_${suffix}v.csv" "_${area}_${suffix}s.json"; do
    [ -f "$work/$f" ] || continue
    cp "$work/$f" "$results/$area/.$f.$$"
    mv "$results/$area/.$f.$$" "$results/$area/$f"
  done
  if [ "$maps" = 1 ]; then
    bash "$(mv4_script mv4-maps)" --work "$results/$area" --project "$area" --param "$param" \
      --out "$results/$area/maps" > "$logs/${area}_${param}_maps.log" 2>&1 ||
      { finish failed "maps: $(tail -1 "$logs/${area}_${param}_maps.log")"; return 1; }
  fi
  if [ "$report" = 1 ]; then
    bash "$(mv4_script mv4-report)" --work "$results/$area" --project "$area" --param "$param" \
      --out "$results/$area/${area}_${suffix}_report.html" > "$logs/${area}_${param}_report.log" 2>&1 ||
      { finish failed "report: $(tail -1 "$logs/${area}_${param}_report.log")"; return 1; }
  fi
  finish ok "results in $results/$area"
}

if [ "$mode" = one ]; then run_one "$one_area" "$one_param"; exit; fi

# List mode: check every job first, then run them N at a time.
[ -n "$joblist" ] || die "give a job list (or --one AREA PARAM)"
[ -r "$joblist" ] || die "$joblist: cannot be read"
[[ $jobs =~ ^[1-9][0-9]*$ ]] || die "--jobs must be a whole number above 0, not '$jobs'"
# Each job's workers: the processors shared among the jobs that run at once,
# unless --threads or MV4_THREADS says otherwise.
if [ -n "$threads" ]; then
  [[ $threads =~ ^[1-9][0-9]*$ ]] || die "--threads must be a whole number above 0, not '$threads'"
  export MV4_THREADS=$threads
elif [ -z "${MV4_THREADS:-}" ]; then
  cpus=$(nproc 2>/dev/null || echo 1)
  export MV4_THREADS=$(( cpus / jobs > 0 ? cpus / jobs : 1 ))
fi
pairs=() lineno=0 problems=0
declare -A seen=()
while IFS= read -r line || [ -n "$line" ]; do
  lineno=$((lineno + 1))
  line=${line%$'\r'}
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  read -r area param extra <<< "$line"
  if [ -n "${extra:-}" ] || [ -z "${param:-}" ]; then
    echo "run_jobs: $joblist: line $lineno: expected 'AREA PARAM', found '$line'" >&2; problems=$((problems + 1)); continue
  fi
  if ! problem=$(check_job "$area" "$param"); then
    echo "run_jobs: $joblist: line $lineno: $problem" >&2; problems=$((problems + 1)); continue
  fi
  if [ -n "${seen[$area $param]:-}" ]; then
    echo "run_jobs: $joblist: line $lineno: $area $param is already on line ${seen[$area $param]}" >&2
    problems=$((problems + 1)); continue
  fi
  seen[$area $param]=$lineno
  pairs+=("$area $param")
done < "$joblist"
[ "$problems" -eq 0 ] || die "$problems bad lines in $joblist; nothing was run"
[ ${#pairs[@]} -gt 0 ] || die "$joblist holds no jobs"
rm -f "$results"/status/*.status
expected=("${pairs[@]}")
common=(--source "$source_dir" --relief "$relief" --out "$out" --runs "$runs" --bin "$bin")
[ "$copy" = 1 ] && common+=(--copy)
[ "$maps" = 1 ] && common+=(--maps)
[ "$report" = 1 ] && common+=(--report)
echo "run_jobs: ${#pairs[@]} jobs, $jobs at a time, $MV4_THREADS workers each (MV4_THREADS)"
printf '%s\n' "${pairs[@]}" | xargs -P "$jobs" -L 1 bash "$self" "${common[@]}" --one || true
summary
