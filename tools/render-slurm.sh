#!/usr/bin/env bash
# Renders a scene's cinematic on a Slurm cluster: one job of an array for each chunk of the
# frames, then a join job that runs once every chunk has succeeded.
#
#   tools/render-slurm.sh SCENE --from A --to B --fps N [--size WxH] --chunks M -o OUT.mp4
#                         [--music FILE | --no-music] [--cpus-per-chunk C] [--work DIR]
#                         [--render PROGRAM] [-- MORE lumenvale-render OPTIONS]
#
# The chunks' videos and the jobs' logs go to DIR (OUT without .mp4, then ".chunks"), which the
# cluster's machines must share, as they must the scene and the program. sbatch takes its own
# settings from the environment: SBATCH_PARTITION, SBATCH_ACCOUNT, SBATCH_TIMELIMIT and so on.
set -euo pipefail

usage() {
  sed -n '5,7s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
  exit 2
}
fail() {
  echo "render-slurm: $*" >&2
  exit 2
}

# The program: --render, else $LUMENVALE_RENDER, else the build's beside this script, else PATH's.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
render=${LUMENVALE_RENDER:-}
if [ -z "$render" ]; then
  if [ -x "$source_dir/build/run/lumenvale-render" ]; then
    render=$source_dir/build/run/lumenvale-render
  else
    render=$(command -v lumenvale-render || true)
  fi
fi
scene="" from="" to="" fps="" size="" chunks="" output="" work="" cpus=1
music=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --from | --to | --fps | --size | --chunks | -o | --music | --cpus-per-chunk | --work | --render)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case "$1" in
        --from) from=$2 ;;
        --to) to=$2 ;;
        --fps) fps=$2 ;;
        --size) size=$2 ;;
        --chunks) chunks=$2 ;;
        -o) output=$2 ;;
        --music) music=(--music "$2") ;;
        --cpus-per-chunk) cpus=$2 ;;
        --work) work=$2 ;;
        --render) render=$2 ;;
      esac
      shift 2
      ;;
    --no-music) music=(--no-music); shift ;;
    --) shift; extra=("$@"); break ;;
    -h | --help) usage ;;
    -*) fail "unknown option $1" ;;
    *)
      [ -z "$scene" ] || fail "one scene only: $1"
      scene=$1
      shift
      ;;
  esac
done

[ -n "$scene" ] && [ -n "$from" ] && [ -n "$to" ] && [ -n "$fps" ] && [ -n "$chunks" ] && [ -n "$output" ] || usage
[[ "$chunks" =~ ^[1-9][0-9]{0,5}$ ]] || fail "--chunks needs a whole number above 0, not $chunks"
[[ "$cpus" =~ ^[1-9][0-9]{0,3}$ ]] || fail "--cpus-per-chunk needs a whole number above 0, not $cpus"
number='^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$'
for value in "$from" "$to" "$fps"; do [[ "$value" =~ $number ]] || fail "not a number: $value"; done
[ -z "$size" ] || [[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || fail "--size needs WxH, not $size"
[[ "$output" == *.mp4 ]] || fail "-o needs a video name ending in .mp4"
# The chunk jobs would each refuse more chunks than frames; better said before they queue.
frames=$(awk -v a="$from" -v b="$to" -v n="$fps" 'BEGIN { f = (b - a) * n; c = int(f); if (c < f) c++; print c }')
[ "$frames" -gt 0 ] || fail "--to must be later than --from"
[ "$chunks" -le "$frames" ] || fail "--chunks $chunks: more chunks than the $frames frames"
[ -f "$scene" ] || fail "no scene file $scene"
[ -n "$render" ] && [ -x "$render" ] || fail "no lumenvale-render found; name it with --render"
command -v sbatch >/dev/null || fail "no sbatch on PATH: is this a machine of the cluster?"
[ ${#music[@]} -eq 0 ] || [ "${music[0]}" = --no-music ] || [ -f "${music[1]}" ] || fail "no music file ${music[1]}"

# The jobs run elsewhere, so every name is made absolute here.
absolute() { case "$1" in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$PWD" "$1" ;; esac; }
scene=$(absolute "$scene")
output=$(absolute "$output")
render=$(absolute "$render")
[ ${#music[@]} -eq 0 ] || [ "${music[0]}" = --no-music ] || music=(--music "$(absolute "${music[1]}")")
work=$(absolute "${work:-${output%.mp4}.chunks}")
mkdir -p "$work"

sequence=(--from "$from" --to "$to" --fps "$fps")
[ -z "$size" ] || sequence+=(--size "$size")

# Every value goes into the scripts quoted by printf %q: a name with spaces, quotes or $(...)
# stays one word and is never run.
quoted() { [ $# -eq 0 ] || printf ' %q' "$@"; }
{
  echo '#!/usr/bin/env bash'
  echo "# One chunk of $chunks of the render, as job SLURM_ARRAY_TASK_ID of the array; written by render-slurm.sh."
  echo 'set -euo pipefail'
  echo 'k=${SLURM_ARRAY_TASK_ID:?not a job of an array}'
  echo '# lavapipe draws with as many threads as the job has CPUs, not as the machine has.'
  echo 'export LP_NUM_THREADS=${LP_NUM_THREADS:-${SLURM_CPUS_PER_TASK:-1}}'
  echo "exec$(quoted "$render" "$scene" "${sequence[@]}") --chunk \"\$k\"/$chunks -o$(quoted "$work")/part-\"\$k\".mp4$(quoted "${music[@]}" "${extra[@]}")"
} >"$work/chunk.sh"
parts=()
for ((k = 0; k < chunks; ++k)); do parts+=("$work/part-$k.mp4"); done
{
  echo '#!/usr/bin/env bash'
  echo '# The chunks made one video; written by render-slurm.sh.'
  echo 'set -euo pipefail'
  echo "exec$(quoted "$render" --join "${parts[@]}" -o "$output" "${music[@]}")"
} >"$work/join.sh"
chmod +x "$work/chunk.sh" "$work/join.sh"

# sbatch reads %-patterns in a log's name; a % of the folder's own is doubled to stay one.
logs=${work//%/%%}
array=$(sbatch --parsable --job-name=lumenvale-render --array="0-$((chunks - 1))" --cpus-per-task="$cpus" \
  --chdir="$work" --output="$logs/chunk-%a.log" "$work/chunk.sh")
array=${array%%;*}
join=$(sbatch --parsable --job-name=lumenvale-join --dependency="afterok:$array" --kill-on-invalid-dep=yes \
  --chdir="$work" --output="$logs/join.log" "$work/join.sh")
join=${join%%;*}

echo "chunks: job $array, an array of $chunks ($work/chunk-K.log)"
echo "join: job $join, once every chunk has succeeded ($work/join.log)"
echo "output: $output"
