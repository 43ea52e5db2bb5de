#!/usr/bin/env bash
# The Slurm job array of docs/many-runs.md on a real one-node cluster: a
# munge key made here, munged, slurmctld and slurmd started on this machine
# with a configuration, state and spool folders under a temporary folder,
# the array submitted for three parameters of the demo area and waited for,
# and every grid compared byte for byte with the same jobs run by GNU
# parallel. The daemons started here are stopped at the end. A daemon that
# cannot start is one line saying why, and a failure. Needs root (the
# daemons run as root) and slurm-wlm, munge and parallel installed.
# Usage: slurm_array_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
fail() { echo "slurm_array_test: FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root: the one-node cluster runs its daemons as root"
for c in munged slurmctld slurmd sbatch sinfo parallel; do
  command -v "$c" >/dev/null || fail "$c is not installed (apt-get install slurm-wlm munge parallel)"
done
for f in mv4_DEZu prx_prep tools/demo_synth; do [ -x "$build/$f" ] || fail "$build/$f is not built"; done

tmp=$(mktemp -d /tmp/mv4-slurm.XXXXXX)
chmod 700 "$tmp"
pids=()
stop_daemons() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
  done
}
trap 'stop_daemons; rm -rf "$tmp"' EXIT

# The demo area as a shared source, with 800 stations.
mkdir -p "$tmp/source/ADR"
cp "$src/demo/ADR/_ADR_ZUV.SET" "$src/demo/ADR/ADR_prx.asc" "$tmp/source/ADR/"
"$build/tools/demo_synth" --land "$src/demo/ADR/ADR_land_2m.asc" --relief "$tmp/ETOPO2.dab" \
  --samples "$tmp/source/ADR/ADR_WWD.txt" --stations 800 > /dev/null
printf 'ADR 12\nADR 13\nADR 14\n' > "$tmp/jobs.txt"

# munged with a key of its own on a socket of its own.
dd if=/dev/urandom of="$tmp/munge.key" bs=1024 count=1 status=none
chmod 400 "$tmp/munge.key"
sock="$tmp/munge.socket"
munged --force --key-file="$tmp/munge.key" --socket="$sock" --pid-file="$tmp/munged.pid" \
  --log-file="$tmp/munged.log" --seed-file="$tmp/munged.seed" 2> "$tmp/munged.err" ||
  fail "munged did not start: $(tail -1 "$tmp/munged.err" "$tmp/munged.log" 2>/dev/null | grep -v '^==>' | grep . | tail -1)"
for _ in $(seq 50); do [ -s "$tmp/munged.pid" ] && break; sleep 0.1; done
[ -s "$tmp/munged.pid" ] || fail "munged wrote no pid file: $(tail -1 "$tmp/munged.log" 2>/dev/null)"
pids+=("$(cat "$tmp/munged.pid")")

# One node, this machine, under a name of its own; ports chosen at random
# among the free ones so that another cluster on the machine is left alone.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 20); do
  ctld_port=$((20000 + RANDOM % 20000)) slurmd_port=$((ctld_port + 1))
  port_free "$ctld_port" && port_free "$slurmd_port" && break
done
cpus=$(nproc)
mem=$(awk '/^MemTotal/ { printf "%d", $2 / 1024 * 0.8 }' /proc/meminfo)
host=$(hostname -s)
mkdir -p "$tmp/state" "$tmp/spool"
cat > "$tmp/slurm.conf" <<EOF
ClusterName=mv4test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
SchedulerType=sched/builtin
NodeName=mv4node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=mv4 Nodes=mv4node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$tmp/slurm.conf"
# why LOG...: the first error the daemon logged (the cause; later ones
# follow from it), or its last line.
why() { local e; e=$(grep -h -i -m 1 'error\|fatal' "$@" 2>/dev/null | head -n 1) || true; echo "${e:-$(tail -q -n 1 "$@" 2>/dev/null | tail -n 1)}"; }
slurmctld -D -f "$SLURM_CONF" > "$tmp/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N mv4node > "$tmp/slurmd.out" 2>&1 &
pids+=($!)
state=""
for _ in $(seq 60); do
  kill -0 "${pids[1]}" 2>/dev/null || fail "slurmctld did not start: $(why "$tmp/slurmctld.log" "$tmp/slurmctld.out")"
  kill -0 "${pids[2]}" 2>/dev/null || fail "slurmd did not start: $(why "$tmp/slurmd.log" "$tmp/slurmd.out")"
  state=$(timeout 5 sinfo -h -n mv4node -o %T 2>/dev/null || true)
  case "$state" in idle*|mixed*|allocated*) break ;; esac
  sleep 1
done
case "$state" in idle*|mixed*|allocated*) ;; *) fail "the node did not come up (state '${state:-none}'): $(why "$tmp/slurmd.log" "$tmp/slurmctld.log")" ;; esac
echo "slurm_array_test: one-node cluster up ($cpus CPUs, ports $ctld_port/$slurmd_port)"

# The job array script of docs/many-runs.md, with this test's folders.
awk '/mv4_jobs\.sbatch/ { found = 1 } found && /^```/ { if (inside) exit; inside = 1; next } inside' \
  "$src/docs/many-runs.md" > "$tmp/doc.sbatch"
grep -q '^#SBATCH --array' "$tmp/doc.sbatch" || fail "docs/many-runs.md shows no job array script after mv4_jobs.sbatch"
sed -e "s|cd /shared/mv4 |cd $src |" \
    -e "s|/shared/mv4/source|$tmp/source|" -e "s|/shared/mv4/ETOPO2.dab|$tmp/ETOPO2.dab|" \
    -e "s|/shared/mv4/runs-2024|$tmp/slurm|" -e "s| jobs.txt)| $tmp/jobs.txt)|" \
    -e "s|--one \"\$area\" \"\$param\"|--bin $build --one \"\$area\" \"\$param\"|" \
    "$tmp/doc.sbatch" > "$tmp/mv4_jobs.sbatch"
grep -q "$tmp/jobs.txt" "$tmp/mv4_jobs.sbatch" && grep -q -- "--bin $build" "$tmp/mv4_jobs.sbatch" ||
  fail "the documented job script no longer has the lines this test adapts"
(cd "$tmp" && timeout 600 sbatch --wait --array=1-"$(grep -c . "$tmp/jobs.txt")" "$tmp/mv4_jobs.sbatch" > "$tmp/sbatch.out" 2>&1) ||
  { cat "$tmp/sbatch.out" "$tmp"/slurm-*.out 2>/dev/null | tail -20; fail "the job array did not end normally"; }
bash "$src/scripts/run_jobs.sh" --out "$tmp/slurm" --summary "$tmp/jobs.txt" || fail "the array's summary reports failures"

# The same jobs with GNU parallel.
parallel --will-cite --colsep ' ' -j 3 bash "$src/scripts/run_jobs.sh" --source "$tmp/source" --relief "$tmp/ETOPO2.dab" \
  --out "$tmp/parallel" --bin "$build" --one {1} {2} :::: "$tmp/jobs.txt" > "$tmp/parallel.out" 2>&1 ||
  { tail -5 "$tmp/parallel.out"; fail "the GNU parallel runs failed"; }
n=0
for s in GVL SND MUD; do
  for f in ADR_${s}_.asc ADR_${s}u.asc ADR_${s}_.txt; do
    a="$tmp/slurm/results/ADR/$f" b="$tmp/parallel/results/ADR/$f"
    [ -s "$a" ] || fail "the array left no $f"
    cmp -s "$a" "$b" || fail "$f from Slurm differs from GNU parallel's"
    n=$((n + 1))
  done
done
cmp -s "$tmp/slurm/results/ADR/ADR_ITPb.asc" "$tmp/parallel/results/ADR/ADR_ITPb.asc" || fail "ADR_ITPb.asc differs"
echo "slurm_array_test: the job array made $((n + 1)) files, each byte for byte those of GNU parallel"
