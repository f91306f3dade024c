#!/usr/bin/env bash
# tools/render-slurm.sh on a real Slurm: a single-node cluster of two CPUs on this machine, from
# Debian's packages, with its state, spool and logs in a folder of its own and its daemons
# started here (no systemd). It renders 2 s of the showcase at 320x180 and 15 fps in 4 chunks
# and checks the joined video: its 30 frames against PNG renders of the same times, and its
# sound across the seams against the music itself. Skipped (77) where Slurm cannot start.
#
#   slurm-render-test.sh LUMENVALE-RENDER RENDER-SLURM.SH SHOWCASE.glb MUSIC
set -euo pipefail

[ $# -eq 4 ] || { sed -n '8s/^# *//p' "$0" >&2; exit 2; }
render=$(realpath "$1") recipe=$(realpath "$2") showcase=$(realpath "$3") music=$(realpath "$4")
FROM=10 TO=12 FPS=15 SIZE=320x180 CHUNKS=4 FRAMES=30
MIN_PSNR=35

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "starting Slurm's daemons needs root"
for program in munged munge slurmctld slurmd sbatch scontrol squeue scancel ffmpeg ffprobe; do
  command -v "$program" >/dev/null || skip "no $program here (tools/setup.sh installs slurmctld, slurmd and munge)"
done

T=$(mktemp -d /tmp/lumenvale-cluster-XXXXXX)
chmod 700 "$T"
mkdir -p "$T/munge" "$T/state" "$T/spool" "$T/log" "$T/ref" "$T/pcm"
daemons=()
jobs_submitted=()
teardown() {
  # The jobs first, so that no render outlives the cluster; then the daemons we started.
  if [ ${#jobs_submitted[@]} -gt 0 ]; then
    scancel "${jobs_submitted[@]}" 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -f "$T/munge/munged.pid" ]; then kill "$(cat "$T/munge/munged.pid")" 2>/dev/null || true; fi
  rm -rf "$T"
}
trap teardown EXIT

# A port nobody listens on, and the next one.
port=0
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 20000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null &&
    ! (exec 3<>"/dev/tcp/127.0.0.1/$((candidate + 1))") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ "$port" -ne 0 ] || skip "no free port for Slurm's daemons"

# MUNGE with a key of our own, on a socket of our own.
dd if=/dev/urandom of="$T/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$T/munge/munge.key"
socket=$T/munge/munge.socket
munged --force --key-file="$T/munge/munge.key" --socket="$socket" --pid-file="$T/munge/munged.pid" \
  --log-file="$T/munge/munged.log" --seed-file="$T/munge/munged.seed" >"$T/log/munged.out" 2>&1 ||
  skip "munged did not start: $(tail -n 1 "$T/log/munged.out")"
munge --socket="$socket" --no-input 2>/dev/null | unmunge --socket="$socket" >/dev/null 2>&1 ||
  skip "munged does not answer on $socket"

host=$(hostname -s)
cat >"$T/slurm.conf" <<EOF
ClusterName=lumenvale
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool
SlurmctldPidFile=$T/slurmctld.pid
SlurmdPidFile=$T/slurmd.pid
SlurmctldLogFile=$T/log/slurmctld.log
SlurmdLogFile=$T/log/slurmd.log
PlugStackConfig=$T/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=render Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
: >"$T/plugstack.conf"
export SLURM_CONF=$T/slurm.conf

slurmctld -D -i -f "$SLURM_CONF" >"$T/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >"$T/log/slurmd.out" 2>&1 &
daemons+=($!)
ready=false
for _ in $(seq 120); do
  state=$(scontrol show node "$host" -o 2>/dev/null | grep -o 'State=[A-Z+_]*' || true)
  if [[ "$state" == State=IDLE* ]]; then
    ready=true
    break
  fi
  for pid in "${daemons[@]}"; do kill -0 "$pid" 2>/dev/null || break 2; done
  sleep 0.5
done
if [ "$ready" != true ]; then
  # The words of the daemon that stopped, or else of either.
  logs=("$T/log/slurmctld.out" "$T/log/slurmctld.log" "$T/log/slurmd.out" "$T/log/slurmd.log")
  kill -0 "${daemons[0]}" 2>/dev/null || logs=("${logs[@]:0:2}")
  kill -0 "${daemons[1]}" 2>/dev/null || logs=("$T/log/slurmd.out" "$T/log/slurmd.log")
  why=$(cat "${logs[@]}" 2>/dev/null | grep -iE 'fatal|error' | tail -n 1 || true)
  skip "the single-node Slurm did not come up (node ${state:-unknown}): ${why:-nothing in its logs}"
fi

# A scene and an output whose names hold spaces, quotes and shell syntax: the recipe's scripts
# must keep each one word and run none of it.
mkdir -p "$T/it's a \$(touch pwned) folder"
scene="$T/it's a \$(touch pwned) folder/show \"case\".glb"
ln -s "$showcase" "$scene"
output="$T/out put/it's full.mp4"
mkdir -p "$T/out put"

started=$SECONDS
submitted=$(cd "$T" && bash "$recipe" "$scene" --from $FROM --to $TO --fps $FPS --size $SIZE --chunks $CHUNKS \
  -o "$output" --music "$music" --render "$render")
echo "$submitted"
array=$(sed -n 's/^chunks: job \([0-9]*\).*/\1/p' <<<"$submitted")
join=$(sed -n 's/^join: job \([0-9]*\).*/\1/p' <<<"$submitted")
[ -n "$array" ] && [ -n "$join" ] || fail "the recipe did not say its jobs"
jobs_submitted=("$array" "$join")
grep -qx "output: $output" <<<"$submitted" || fail "the recipe did not say where the video goes"

# The join runs once every chunk has succeeded; ten minutes is far more than it takes.
state=""
for _ in $(seq 1200); do
  state=$(scontrol show job "$join" -o 2>/dev/null | grep -o 'JobState=[A-Z_]*' | cut -d= -f2 || true)
  case "$state" in COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | PREEMPTED) break ;; esac
  sleep 0.5
done
work="${output%.mp4}.chunks"
if [ "$state" != COMPLETED ]; then
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 5 "$log"; }
  done
  fail "the join job ended ${state:-never}"
fi
echo "the cluster rendered and joined $CHUNKS chunks in $((SECONDS - started)) s"
for pattern in "$T/pwned" "$T/it's a \$(touch pwned) folder/pwned" "$T/out put/pwned" "$work/pwned" pwned; do
  [ ! -e "$pattern" ] || fail "a name was run as shell syntax: $pattern exists"
done

# 30 frames, each close to a PNG render of its time.
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$output")
[ "$frames" = "$FRAMES" ] || fail "the video has $frames frames, not $FRAMES"
"$render" "$scene" --from $FROM --to $TO --fps $FPS --size $SIZE -o "$T/ref/" 2>/dev/null
# The sequence's pictures are those of --time at the same times, byte for byte; at the seams:
for k in 0 6 7 14 15 21 22 29; do
  time=$(awk -v k=$k "BEGIN { printf \"%.17g\", $FROM + k / $FPS }")
  "$render" "$scene" --time "$time" --size $SIZE -o "$T/ref/at.png"
  cmp -s "$T/ref/at.png" "$T/ref/$(printf 'frame-%05d.png' $k)" || fail "--time $time differs from frame $k"
done
rm "$T/ref/at.png"
ffmpeg -v error -i "$output" -framerate $FPS -i "$T/ref/frame-%05d.png" \
  -lavfi "[0:v][1:v]psnr=stats_file=$T/psnr.txt" -f null -
awk -v want=$FRAMES -v least=$MIN_PSNR '
  { for (i = 1; i <= NF; ++i) if ($i ~ /^psnr_avg:/) {
      v = substr($i, 10); n++
      if (v != "inf" && (low == "" || v + 0 < low)) low = v + 0
      if (v != "inf" && v + 0 < least) bad = bad " " n - 1 ":" v } }
  END { if (n != want) { print "FAILED: " n " frames compared, not " want; exit 1 }
        if (bad != "") { print "FAILED: frames below " least " dB PSNR:" bad; exit 1 }
        print "frames against their PNG renders: " (low == "" ? "identical" : "the lowest at " low " dB PSNR") }' \
  "$T/psnr.txt" || fail "the pictures are not those of their times"

# The sound across the three seams: no jump between two samples there beyond the largest the
# music itself makes inside a chunk, and the music there, not a gap or a repeat.
rate=44100
ffmpeg -v error -i "$output" -map 0:a -ac 1 -ar $rate -f s16le "$T/pcm/joined.raw"
position=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$music" | awk -v t=$FROM '{ printf "%.6f", t - int(t / $1) * $1 }')
ffmpeg -v error -ss "$position" -i "$music" -t $((TO - FROM)) -ac 1 -ar $rate -f s16le "$T/pcm/music.raw"
samples() { od -An -v -td2 -w2 "$1"; }
paste <(samples "$T/pcm/joined.raw") <(samples "$T/pcm/music.raw") | awk -v rate=$rate -v fps=$FPS \
  -v frames=$FRAMES -v chunks=$CHUNKS '
  function abs(x) { return x < 0 ? -x : x }
  BEGIN {
    for (k = 1; k < chunks; ++k) seam[k] = int(int(k * frames / chunks) / fps * rate + 0.5)
    near = int(rate / 1000) # a millisecond either side of a seam
  }
  NF == 2 {
    n++; x[n] = $1; m[n] = $2
    if (n > 1) {
      at = 0
      for (k = 1; k < chunks; ++k) if (abs(n - seam[k]) <= near) at = k
      if (at) { jump = abs($1 - x[n - 1]); if (jump > seamJump[at]) seamJump[at] = jump }
      else { jump = abs($2 - m[n - 1]); if (jump > musicJump) musicJump = jump }
    }
  }
  END {
    if (n < 1.9 * rate) { print "FAILED: only " n " samples of sound"; exit 1 }
    for (k = 1; k < chunks; ++k) {
      # A quarter of a second about the seam against the music, shifted by up to 20 ms: it must
      # match it where it is. Chunks sounding each their own music would be late by the
      # encoder lead-in at every seam, about 23 ms more each time.
      best = -1; bestLag = 0
      for (lag = -int(rate / 50); lag <= int(rate / 50); lag += 2) {
        ab = 0; aa = 0; bb = 0
        for (i = seam[k] - int(rate / 8); i < seam[k] + int(rate / 8); i += 2) {
          j = i + lag
          if (j < 1 || j > n) continue
          ab += x[i] * m[j]; aa += x[i] * x[i]; bb += m[j] * m[j]
        }
        c = (aa > 0 && bb > 0) ? ab / sqrt(aa * bb) : 0
        if (c > best) { best = c; bestLag = lag }
      }
      printf "seam %d at %.3f s: largest jump %d (the music inside the chunks: %d), the music with %.3f at %+.1f ms\n", k, seam[k] / rate, seamJump[k], musicJump, best, bestLag * 1000 / rate
      if (seamJump[k] > musicJump) { print "FAILED: the sound jumps at seam " k; failed = 1 }
      if (best < 0.9 || abs(bestLag) > rate / 500) { print "FAILED: the sound about seam " k " is not the music there"; failed = 1 }
    }
    exit failed
  }' || fail "the sound is broken at a seam"
echo "passed: $FRAMES frames, each within $MIN_PSNR dB of its PNG render, and the sound whole across the seams"
