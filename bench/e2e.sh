#!/usr/bin/env bash
# End-to-end benchmark: `quillmoor export` of a generated workspace against the floor, a bare
# keep-alive libcurl client that makes the same requests and writes the answers raw.
#
#   bench/e2e.sh [--cut N] [--runs N] [--latency-ms N]
#
# The full workspace: 200 private channels, 1,000,000 messages, 20,000 threads of 3 replies and
# 2,000 files of 100 KB, served by the fake Slack server on loopback. `--cut 10` keeps the 200
# conversations and divides messages, threads and files by 10. Each side runs `--runs` times
# (default 3), alternating; the script prints every run, then medians and ratios: wall time,
# CPU time, peak memory (/usr/bin/time -v) and the fake server's CPU time during the run.
# `--latency-ms N` has the server wait N ms before each answer, as a network would (default 0:
# loopback, where the two cores of a small machine, not the round trips, set the pace).
# BUILD_DIR (default build-bench) is the release build folder it builds (and configures if new).
# BASELINE=/path/to/other/quillmoor adds a third side, that program's export, run in turn with
# the other two (build it from an earlier commit in a folder of its own), and its ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

cut=1
runs=3
latency=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cut) cut=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --latency-ms) latency=$2; shift 2 ;;
    *) echo "usage: bench/e2e.sh [--cut N] [--runs N] [--latency-ms N]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-build-bench}
baseline=$(baseline_program)

build_release "$build" quillmoor fake_slack floor_client

messages=$((5000 / cut))
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-e2e-XXXXXX")
write_workspace "$work/workspace.json" "$messages"
echo "== workspace: 200 conversations x $messages messages, a thread (3 replies) every 50th," \
  "a 100 KB file every 500th (cut 1/$cut), $latency ms before each answer"

trap 'stop_fake_server; rm -rf "$work"' EXIT
start_fake_server "$build/fake_slack" "$work" "$work/workspace.json" --slow-ms "$latency"

tick=$(getconf CLK_TCK)
server_cpu() { awk -v t="$tick" '{printf "%.2f", ($14 + $15) / t}' "/proc/$server/stat"; }

# run <side> <i>: one timed run in a fresh folder; appends "side wall rss server_cpu cpu" to
# results.
run() {
  local side=$1 i=$2 dir="$work/$1-$2" before after
  mkdir -p "$dir"
  before=$(server_cpu)
  if [ "$side" = export ]; then
    (cd "$dir" && SLACK_API_URL="$api" SLACK_USER_TOKEN=xoxp-bench \
      /usr/bin/time -v "$OLDPWD/$build/quillmoor" export >"$work/out" 2>"$work/time") || {
      echo "export failed:" >&2; tail -n 20 "$work/out" "$work/time" >&2; exit 1; }
  elif [ "$side" = baseline ]; then
    (cd "$dir" && SLACK_API_URL="$api" SLACK_USER_TOKEN=xoxp-bench \
      /usr/bin/time -v "$baseline" export >"$work/out" 2>"$work/time") || {
      echo "baseline export failed:" >&2; tail -n 20 "$work/out" "$work/time" >&2; exit 1; }
  else
    /usr/bin/time -v "$build/bench/floor_client" "$api" xoxp-bench "$dir" >"$work/out" 2>"$work/time" || {
      echo "floor failed:" >&2; cat "$work/out" "$work/time" >&2; exit 1; }
  fi
  after=$(server_cpu)
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(k=1;k<=n;k++) s=s*60+p[k]; print s}' "$work/time")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  local cpu own
  cpu=$(awk -v a="$after" -v b="$before" 'BEGIN {printf "%.2f", a - b}')
  own=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$work/time")
  printf '%-8s run %d: wall %7.2f s  CPU %6.2f s  peak RSS %7.1f MB  fake server CPU %6.2f s\n' \
    "$side" "$i" "$wall" "$own" "$(awk -v r="$rss" 'BEGIN {print r / 1024}')" "$cpu"
  echo "$side $wall $rss $cpu $own" >>"$work/results"
  if [ "$side" = export ] && [ "$i" = 1 ]; then
    find "$dir" -name messages.json -printf '%s\n' | sort -n | tail -n 1 >"$work/largest"
    du -sb "$dir" | cut -f1 >"$work/export-bytes"
    grep '^done in' "$work/out" || true
  fi
  rm -rf "$dir"
}

for i in $(seq 1 "$runs"); do
  run export "$i"
  if [ -n "$baseline" ]; then
    run baseline "$i"
  fi
  run floor "$i"
done

median() { # side column
  awk -v s="$1" -v c="$2" '$1 == s {print $c}' "$work/results" | sort -g |
    awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'
}
ew=$(median export 2); fw=$(median floor 2)
er=$(median export 3); fr=$(median floor 3)
ec=$(median export 4); fc=$(median floor 4)
eo=$(median export 5); fo=$(median floor 5)
largest=$(cat "$work/largest")
echo
echo "== medians of $runs runs (cut 1/$cut)"
awk -v ew="$ew" -v fw="$fw" -v er="$er" -v fr="$fr" -v ec="$ec" -v fc="$fc" -v big="$largest" \
  -v eo="$eo" -v fo="$fo" \
  -v total="$(cat "$work/export-bytes")" 'BEGIN {
  printf "export: wall %.2f s, CPU %.2f s, peak RSS %.1f MB, fake server CPU %.2f s (%.0f%% of wall)\n", ew, eo, er/1024, ec, 100*ec/ew
  printf "floor:  wall %.2f s, CPU %.2f s, peak RSS %.1f MB, fake server CPU %.2f s (%.0f%% of wall)\n", fw, fo, fr/1024, fc, 100*fc/fw
  printf "export / floor wall time: %.2fx (goal <= 1.25x); CPU time: %.2fx\n", ew / fw, eo / fo
  printf "largest messages.json: %.1f MB; export peak RSS / largest: %.2fx (goal <= 2x);", big/1048576, er*1024/big
  printf " above the floor'"'"'s RSS: %.2fx\n", (er-fr)*1024/big
  printf "export tree: %.1f MB\n", total/1048576
}'
if [ -n "$baseline" ]; then
  bw=$(median baseline 2); br=$(median baseline 3); bo=$(median baseline 5)
  awk -v ew="$ew" -v fw="$fw" -v bw="$bw" -v eo="$eo" -v bo="$bo" -v er="$er" -v br="$br" 'BEGIN {
  printf "baseline: wall %.2f s, CPU %.2f s, peak RSS %.1f MB\n", bw, bo, br/1024
  printf "baseline / floor wall time: %.2fx; export / baseline wall time: %.2fx, CPU time: %.2fx, peak RSS: %.2fx\n", bw / fw, ew / bw, eo / bo, er / br
}'
fi
