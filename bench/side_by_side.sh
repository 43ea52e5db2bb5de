#!/usr/bin/env bash
# Side-by-side benchmark of the whole system against the tools users would
# grid the same points with instead: GDAL's gdal_grid (inverse distance to a
# power with a radius, at most 32 points and 8 per quadrant) and GMT's
# nearneighbor with four sectors, each run when it is installed.
#
# For every point count N and grid size C x C it makes a work area (N points
# over the box 40N..47N, 12E..19E, a proximity grid without land, a sparse
# relief grid), runs prx_prep and then mv4_DEZu (IDW, QAD, DIS, FXD, 10 km,
# 32 neighbours, console to a file), then the other tools on the same points,
# box, cell size and radius. Every program runs pinned to the same CPUs.
# Beside our run it times a console floor: the run's number of console bytes
# written into a new file on the same CPUs (dd, 256 KiB a write), the
# median of --rounds runs, so that the table says how far above the bare
# write of its console text the run is.
# Then it times the data preparation alone against a floor: a minimal loop
# that reads the point file and converts the first two fields of each line.
# These two run in turn, several times, and each gives its median run.
#
# Usage: bench/side_by_side.sh [--cpus LIST] [--points "N ..."] [--cells "C ..."]
#                              [--big] [--peer-limit S] [--rounds R]
#                              [--build DIR] [--work DIR] [--keep]
#   --cpus LIST   CPUs to run on, as taskset lists them ("0-14", "0,1");
#                 default: every CPU this shell may use
#   --points      point counts (default "100000 1000000")
#   --cells       grid sides in cells (default "500 1000")
#   --big         also the large case of 10000000 points on 4000 x 4000 cells
#                 (about 1 GB of inputs and outputs, and 17 GB of console
#                 text, removed once the case is timed)
#   --peer-limit S  seconds a peer tool may run on one case (default 600); a
#                 peer whose time, grown in proportion to points x cells from
#                 its largest case run so far, would pass the limit is not
#                 run, and one that passes it is stopped: its time is then
#                 that estimate, marked "est." in the table
#   --rounds R    runs of the preparation and of the floor each, and of the
#                 console floor of each case (default 5)
#   --build DIR   build folder (default build-bench beside bench/), built here
#   --work DIR    folder for the work areas (default: a new temporary folder,
#                 removed at the end unless --keep)
#   --repeat R    runs of our two programs and of gdal_grid on each case, in
#                 turn (ours, gdal_grid, ours, ...); the table gives each
#                 program's run of median wall time (default 1). A peer
#                 whose time is an estimate is not run again.
# Example: bench/side_by_side.sh; bench/side_by_side.sh --cpus 0,1 --big
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$REPO/build-bench
CPUS=$(taskset -pc $$ | sed 's/.*: *//')
POINTS="100000 1000000"
CELLS="500 1000"
ROUNDS=5
REPEAT=1
WORK=
KEEP=0
BIG=0
PEER_LIMIT=600
while [ $# -gt 0 ]; do
    case $1 in
        --cpus) CPUS=$2; shift 2 ;;
        --points) POINTS=$2; shift 2 ;;
        --cells) CELLS=$2; shift 2 ;;
        --rounds) ROUNDS=$2; shift 2 ;;
        --repeat) REPEAT=$2; shift 2 ;;
        --big) BIG=1; shift ;;
        --peer-limit) PEER_LIMIT=$2; shift 2 ;;
        --build) BUILD=$2; shift 2 ;;
        --work) WORK=$2; shift 2 ;;
        --keep) KEEP=1; shift ;;
        -h|--help) sed -n '2,42p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "side_by_side.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

# Number of CPUs in a list such as "0-3,8,10-11".
count_cpus() {
    local n=0 part lo hi
    IFS=, read -ra parts <<< "$1"
    for part in "${parts[@]}"; do
        if [[ $part == *-* ]]; then lo=${part%-*}; hi=${part#*-}; n=$((n + hi - lo + 1)); else n=$((n + 1)); fi
    done
    echo $n
}
NCPU=$(count_cpus "$CPUS")

echo "Building in $BUILD ..." >&2
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMV4_BUILD_TESTS=OFF > /dev/null
fi
cmake --build "$BUILD" -j "${BUILD_JOBS:-$(nproc)}" --target mv4_DEZu prx_prep bench_gen bench_floor bench_measure bench_prep_only > /dev/null

if [ -z "$WORK" ]; then
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/mv4_side_by_side.XXXXXX")
    [ $KEEP = 1 ] || trap 'rm -rf "$WORK"' EXIT
fi
mkdir -p "$WORK"

MEASURE=$BUILD/bench/bench_measure
HAVE_GDAL=0; command -v gdal_grid > /dev/null && HAVE_GDAL=1
HAVE_GMT=0; command -v gmt > /dev/null && HAVE_GMT=1

RESULTS=$WORK/results.txt   # case tool wall cpu maxrss_kb anon_kb
: > "$RESULTS"

# measure CASE TOOL [env VAR=... ...] -- measure arguments: one run, its
# line "wall cpu maxrss_kb anon_kb" on standard output.
measure() {
    local case=$1 tool=$2; shift 2
    local line
    # What the runs before wrote goes to the disk first, so that its
    # write-back does not slow the program measured now.
    sync
    line=$("$@")
    read -r wall cpu rss anon status <<< "$line"
    if [ "$status" != 0 ]; then
        echo "side_by_side.sh: $tool on $case ended with status $status" >&2
        exit 1
    fi
    echo "  $case $tool: $wall s wall, $cpu s CPU" >&2
    echo "$wall $cpu $rss $anon"
}

# run CASE TOOL [env VAR=... ...] -- measure arguments: one run, its line
# "wall cpu maxrss_kb anon_kb" added to the file $WORK/TOOL.runs.
run() {
    measure "$@" >> "$WORK/$2.runs"
}

# The largest case each peer has run on so far: "points cells wall".
declare -A PEER_LAST=()
# The peers not to run again on the case at hand.
declare -A PEER_DONE=()

# run_peer CASE TOOL N C [env VAR=... ...] -- measure arguments: one run of a
# peer tool within PEER_LIMIT seconds, added to $WORK/TOOL.runs; or, when its
# time grown in proportion to points x cells from its largest case so far
# would pass the limit, or when it passes it, that estimate, recorded as such
# in the results; the tool is then done with this case (PEER_DONE).
run_peer() {
    local case=$1 tool=$2 n=$3 c=$4; shift 4
    local est=
    if [ -n "${PEER_LAST[$tool]:-}" ]; then
        read -r ln lc lw <<< "${PEER_LAST[$tool]}"
        est=$(awk -v w="$lw" -v n="$n" -v c="$c" -v ln="$ln" -v lc="$lc" 'BEGIN { printf "%.3f", w * (n * c * c) / (ln * lc * lc) }')
        if awk -v e="$est" -v l="$PEER_LIMIT" 'BEGIN { exit !(e > l) }'; then
            echo "  $case $tool: not run, estimated at $est s from N=$ln,${lc}x$lc (beyond $PEER_LIMIT s)" >&2
            echo "$case $tool $est 0 0 0 est" >> "$RESULTS"
            PEER_DONE[$tool]=1
            return
        fi
    fi
    sync
    local line wall cpu rss anon status
    line=$("$@")
    read -r wall cpu rss anon status <<< "$line"
    if [ "$status" = 124 ]; then
        if [ -z "$est" ]; then
            echo "  $case $tool: stopped after $PEER_LIMIT s, no smaller case to estimate from" >&2
            PEER_DONE[$tool]=1
            return
        fi
        echo "  $case $tool: stopped after $PEER_LIMIT s, estimated at $est s" >&2
        echo "$case $tool $est 0 0 0 est" >> "$RESULTS"
        PEER_DONE[$tool]=1
        return
    fi
    if [ "$status" != 0 ]; then
        echo "side_by_side.sh: $tool on $case ended with status $status" >&2
        exit 1
    fi
    echo "  $case $tool: $wall s wall, $cpu s CPU" >&2
    echo "$wall $cpu $rss $anon" >> "$WORK/$tool.runs"
}

# peer_median CASE TOOL N C: records the peer's run of median wall time on
# the case, if it ran to its end, and keeps it as the peer's largest case.
peer_median() {
    local case=$1 tool=$2 n=$3 c=$4
    [ -s "$WORK/$tool.runs" ] || return 0
    median "$case" "$tool" < "$WORK/$tool.runs"
    PEER_LAST[$tool]="$n $c $(tail -n 1 "$RESULTS" | awk '{ print $3 }')"
}

# median CASE TOOL: records the run of median wall time among the lines on
# standard input.
median() {
    sort -n | awk -v c="$1" -v t="$2" '{ l[NR] = $0 } END { print c, t, l[int((NR + 1) / 2)] }' >> "$RESULTS"
}

# 10 km as degrees of latitude, the system's 109.92 km a degree; the
# interpolator's own radius in index cells uses the same conversion.
RADIUS_DG=$(awk 'BEGIN { printf "%.6f", 10 / 109.92 }')

# point_count N "C ...": the cases of N points on each grid, then the
# preparation of N points against the floor.
point_count() {
    local N=$1 C CASE ROOT CELL_DG LAST_ROOT r BYTES line
    for C in $2; do
        CASE="N=${N},${C}x${C}"
        ROOT=$WORK/n${N}_c${C}
        rm -rf "$ROOT"; mkdir -p "$ROOT"
        echo "Case $CASE on CPUs $CPUS ($NCPU) ..." >&2
        "$BUILD/bench/bench_gen" "$ROOT" "$N" "$C"
        printf 'BEN\n\n' > "$ROOT/prx.in"
        printf 'BEN\n13\n' > "$ROOT/mv4.in"
        CELL_DG=$(awk -v c="$C" 'BEGIN { printf "%.6f", 7 / c }')

        if [ $HAVE_GDAL = 1 ]; then
            cat > "$ROOT/peer_points.vrt" <<EOF
<OGRVRTDataSource>
  <OGRVRTLayer name="peer_points">
    <SrcDataSource>$ROOT/peer_points.csv</SrcDataSource>
    <GeometryType>wkbPoint25D</GeometryType>
    <GeometryField encoding="PointFromColumns" x="lon" y="lat" z="z"/>
  </OGRVRTLayer>
</OGRVRTDataSource>
EOF
        fi
        rm -f "$WORK"/{prx_prep,mv4_DEZu,gdal_grid,nearneighbor}.runs
        PEER_DONE=()
        for ((r = 1; r <= REPEAT; r++)); do
            rm -f "$ROOT/console.txt"
            run "$CASE" prx_prep env MV4_DRIVE_C="$ROOT" \
                "$MEASURE" --cpus "$CPUS" --stdin "$ROOT/prx.in" --stdout "$ROOT/prx.out" -- "$BUILD/prx_prep"
            run "$CASE" mv4_DEZu env MV4_DRIVE_C="$ROOT" MV4_PAUSE_SECONDS=0 \
                "$MEASURE" --cpus "$CPUS" --stdin "$ROOT/mv4.in" --stdout "$ROOT/console.txt" \
                --stderr "$ROOT/mv4.err" -- "$BUILD/mv4_DEZu"
            if [ $HAVE_GDAL = 1 ] && [ -z "${PEER_DONE[gdal_grid]:-}" ]; then
                run_peer "$CASE" gdal_grid "$N" "$C" env GDAL_NUM_THREADS="$NCPU" \
                    "$MEASURE" --cpus "$CPUS" --limit "$PEER_LIMIT" --stdout "$ROOT/gdal.out" -- gdal_grid -q -l peer_points \
                    -a "invdistnn:power=2.0:radius=$RADIUS_DG:max_points=32:max_points_per_quadrant=8:nodata=-99" \
                    -txe 12 19 -tye 47 40 -outsize "$C" "$C" -ot Float32 -of GTiff \
                    "$ROOT/peer_points.vrt" "$ROOT/gdal.tif"
            fi
        done
        median "$CASE" prx_prep < "$WORK/prx_prep.runs"
        median "$CASE" mv4_DEZu < "$WORK/mv4_DEZu.runs"
        peer_median "$CASE" gdal_grid "$N" "$C"
        if [ $HAVE_GMT = 1 ]; then
            run_peer "$CASE" nearneighbor "$N" "$C" "$MEASURE" --cpus "$CPUS" --limit "$PEER_LIMIT" --stdout "$ROOT/gmt.out" -- \
                gmt nearneighbor "$ROOT/peer_points.csv" -h1 -R12/19/40/47 -I"$CELL_DG" -r -S10k -N4 \
                -G"$ROOT/gmt.nc"
            peer_median "$CASE" nearneighbor "$N" "$C"
        fi
        LAST_ROOT=$ROOT
        # The console text of the big cases runs to gigabytes: only its
        # checksum stays, to compare runs of two builds (--keep).
        sha256sum < "$ROOT/console.txt" > "$ROOT/console.sha256"
        BYTES=$(stat -c %s "$ROOT/console.txt")
        rm -f "$ROOT/console.txt"

        # The console floor: the run's number of console bytes written into
        # a new file on the same CPUs, 256 KiB a write, median of the rounds.
        : > "$WORK/console_floor.runs"
        for ((r = 1; r <= ROUNDS; r++)); do
            rm -f "$ROOT/console_floor.out"
            line=$(measure "$CASE" "console floor" "$MEASURE" --cpus "$CPUS" -- \
                dd if=/dev/zero of="$ROOT/console_floor.out" bs=256K count="$BYTES" iflag=count_bytes status=none)
            echo "$line $BYTES" >> "$WORK/console_floor.runs"
        done
        rm -f "$ROOT/console_floor.out"
        median "$CASE" console_floor < "$WORK/console_floor.runs"
    done

    # The preparation alone on the last grid of this point count, against
    # the floor on the same point file, in turn.
    CASE="N=${N}"
    : > "$WORK/floor.runs"
    : > "$WORK/prep.runs"
    for ((r = 1; r <= ROUNDS; r++)); do
        measure "$CASE" floor "$MEASURE" --cpus "$CPUS" --stdout "$LAST_ROOT/floor.out" -- \
            "$BUILD/bench/bench_floor" "$LAST_ROOT/Thalvora/_mv4/_Interp/BEN_WWD.txt" >> "$WORK/floor.runs"
        measure "$CASE" preparation env MV4_DRIVE_C="$LAST_ROOT" MV4_PAUSE_SECONDS=0 \
            "$MEASURE" --cpus "$CPUS" --stdin "$LAST_ROOT/mv4.in" --stdout "$LAST_ROOT/prep.out" -- \
            "$BUILD/bench/bench_prep_only" >> "$WORK/prep.runs"
    done
    median "$CASE" floor < "$WORK/floor.runs"
    median "$CASE" preparation < "$WORK/prep.runs"
    [ $KEEP = 1 ] || rm -rf "$WORK"/n"${N}"_c*
}

for N in $POINTS; do point_count "$N" "$CELLS"; done
[ $BIG = 0 ] || point_count 10000000 4000

# The tables.
awk -v cpus="$CPUS" -v ncpu="$NCPU" -v rounds="$ROUNDS" -v repeat="$REPEAT" '
function mb(kb) { return kb / 1024 }
{
    key = $1 SUBSEP $2
    wall[key] = $3; cpu[key] = $4; rss[key] = $5; anon[key] = $6; est[key] = ($7 == "est")
    if ($2 == "console_floor") bytes[key] = $7
    if (!($1 in seen)) { seen[$1] = 1; order[++ncase] = $1 }
}
END {
    printf "\nWhole run on CPUs %s (%d): wall and CPU seconds, peak memory in MB (RSS; anonymous, i.e. without mapped files)\n", cpus, ncpu
    if (repeat > 1) printf "Ours and gdal_grid: the run of median wall time of %d, run in turn\n", repeat
    printf "%-18s %-14s %9s %9s %9s %9s %12s\n", "case", "program", "wall s", "CPU s", "RSS MB", "anon MB", "ours/peer"
    for (i = 1; i <= ncase; i++) {
        c = order[i]
        if (!((c SUBSEP "mv4_DEZu") in wall)) continue
        ow = wall[c SUBSEP "prx_prep"] + wall[c SUBSEP "mv4_DEZu"]
        oc = cpu[c SUBSEP "prx_prep"] + cpu[c SUBSEP "mv4_DEZu"]
        orss = rss[c SUBSEP "mv4_DEZu"]; if (rss[c SUBSEP "prx_prep"] > orss) orss = rss[c SUBSEP "prx_prep"]
        oanon = anon[c SUBSEP "mv4_DEZu"]; if (anon[c SUBSEP "prx_prep"] > oanon) oanon = anon[c SUBSEP "prx_prep"]
        printf "%-18s %-14s %9.3f %9.3f %9.1f %9.1f\n", c, "prx_prep", wall[c SUBSEP "prx_prep"], cpu[c SUBSEP "prx_prep"], mb(rss[c SUBSEP "prx_prep"]), mb(anon[c SUBSEP "prx_prep"])
        printf "%-18s %-14s %9.3f %9.3f %9.1f %9.1f\n", c, "mv4_DEZu", wall[c SUBSEP "mv4_DEZu"], cpu[c SUBSEP "mv4_DEZu"], mb(rss[c SUBSEP "mv4_DEZu"]), mb(anon[c SUBSEP "mv4_DEZu"])
        printf "%-18s %-14s %9.3f %9.3f %9.1f %9.1f\n", c, "ours (both)", ow, oc, mb(orss), mb(oanon)
        if ((c SUBSEP "console_floor") in wall)
            printf "%-18s %-14s %9.3f %9.3f %9s %9s %11.2fx (mv4_DEZu over the floor; %.0f MB of console text into a new file)\n", c, "console floor", wall[c SUBSEP "console_floor"], cpu[c SUBSEP "console_floor"], "-", "-", wall[c SUBSEP "mv4_DEZu"] / wall[c SUBSEP "console_floor"], bytes[c SUBSEP "console_floor"] / 1e6
        ours[c] = ow
        split(c, parts, /[=,x]/); n = parts[2]
        oursAnon[c] = oanon
        for (t = 1; t <= 2; t++) {
            tool = t == 1 ? "gdal_grid" : "nearneighbor"
            if (!((c SUBSEP tool) in wall)) continue
            if (est[c SUBSEP tool])
                printf "%-18s %-14s %9.3f %9s %9s %9s %11.3fx est.\n", c, tool, wall[c SUBSEP tool], "-", "-", "-", ow / wall[c SUBSEP tool]
            else
                printf "%-18s %-14s %9.3f %9.3f %9.1f %9.1f %11.3fx\n", c, tool, wall[c SUBSEP tool], cpu[c SUBSEP tool], mb(rss[c SUBSEP tool]), mb(anon[c SUBSEP tool]), ow / wall[c SUBSEP tool]
        }
        printf "%-18s %-14s %9s %9s %9s %9.1f bytes/point (anon)\n", c, "", "", "", "", oanon * 1024 / n
    }
    for (i = 1; i <= ncase; i++) for (t = 1; t <= 2; t++) {
        tool = t == 1 ? "gdal_grid" : "nearneighbor"
        if (est[order[i] SUBSEP tool]) { printf "est.: not run to its end within the peer limit; its time grown in proportion to points x cells from its largest case run\n"; i = ncase; break }
    }
    printf "\nGrowth of our whole run (wall time ratios)\n"
    for (i = 1; i <= ncase; i++) for (j = 1; j <= ncase; j++) {
        a = order[i]; b = order[j]
        if (!(a in ours) || !(b in ours) || a == b) continue
        split(a, pa, /[=,x]/); split(b, pb, /[=,x]/)
        if (pb[2] > pa[2] && pb[3] > pa[3])
            printf "  points x cells x%-6g from %s: time x%.2f\n", (pb[2] * pb[3] * pb[3]) / (pa[2] * pa[3] * pa[3]), a, ours[b] / ours[a]
        if (pa[3] == pb[3] && pb[2] > pa[2])
            printf "  points x%-6g at %sx%s cells: time x%.2f\n", pb[2] / pa[2], pa[3], pa[3], ours[b] / ours[a]
        if (pa[2] == pb[2] && pb[3] > pa[3])
            printf "  cells  x%-6g at N=%s:        time x%.2f\n", (pb[3] * pb[3]) / (pa[3] * pa[3]), pa[2], ours[b] / ours[a]
    }
    printf "\nData preparation alone (set-up, preparation, cell index, output headers) against the floor, median of %d runs each\n", rounds
    printf "%-12s %11s %11s %9s %11s %9s\n", "points", "floor s", "prep s", "ratio", "anon MB", "B/point"
    for (i = 1; i <= ncase; i++) {
        c = order[i]
        if (!((c SUBSEP "preparation") in wall)) continue
        split(c, parts, /=/); n = parts[2]
        printf "%-12s %11.3f %11.3f %8.2fx %11.1f %9.1f\n", n, wall[c SUBSEP "floor"], wall[c SUBSEP "preparation"], wall[c SUBSEP "preparation"] / wall[c SUBSEP "floor"], mb(anon[c SUBSEP "preparation"]), anon[c SUBSEP "preparation"] * 1024 / n
    }
}' "$RESULTS"
