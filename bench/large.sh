#!/usr/bin/env bash
# A workspace with one large conversation among small ones: `quillmoor export` against the
# floor client, side by side, and `quillmoor site` alone on the archive it wrote. Where the
# end-to-end benchmark (e2e.sh) has many conversations of one size, this one shows what a
# single large history costs: the export's CPU time against the floor's, and its peak memory
# against the largest messages.json.
#
#   bench/large.sh [--runs N] [--large N]
#
# The workspace: 30 private channels; the first has `--large` top-level messages (default
# 8,600), each with a rich-text block of 3 sections, about 30 MB of messages.json; the other 29
# have 1,800 small messages each; a thread of 3 replies every 40th message and a 20 KB file
# every 200th. Each side runs `--runs` times (default 3), alternating; then `quillmoor site`
# runs as often on the last export's archive. The script prints every run, then medians.
# BUILD_DIR (default build-bench) is the release build folder. BASELINE=/path/to/quillmoor adds
# an earlier build's export (and its `site`) in turn with the others.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

runs=3
large=8600
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --large) large=$2; shift 2 ;;
    *) echo "usage: bench/large.sh [--runs N] [--large N]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-build-bench}
baseline=$(baseline_program)

build_release "$build" quillmoor fake_slack floor_client

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-large-XXXXXX")
cat >"$work/workspace.json" <<JSON
{"token": "xoxp-bench",
 "auth": {"user": "user1", "team": "Bench Co", "user_id": "U0GEN0001", "team_id": "T0GEN"},
 "generate": {"conversations": 30, "messages": 1800, "large_messages": $large,
              "large_sections": 3, "thread_every": 40, "replies": 3, "file_every": 200,
              "file_size": 20480}}
JSON
echo "== workspace: 30 conversations, one of $large large messages, 29 of 1,800 small ones;" \
  "a thread (3 replies) every 40th message, a 20 KB file every 200th"

trap 'stop_fake_server; rm -rf "$work"' EXIT
start_fake_server "$build/fake_slack" "$work" "$work/workspace.json"

program() { if [ "$1" = baseline ]; then echo "$baseline"; else echo "$OLDPWD/$build/quillmoor"; fi; }

# measure <side> <what> <time file>: append "side what wall cpu rss" to results and print it.
measure() {
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(k=1;k<=n;k++) s=s*60+p[k]; print s}' "$3")
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$3")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2 / 1024}' "$3")
  printf '%-8s %-6s wall %6.2f s  CPU %5.2f s  peak RSS %6.1f MB\n' "$1" "$2" "$wall" "$cpu" "$rss"
  echo "$1 $2 $wall $cpu $rss" >>"$work/results"
}

sides="export"
[ -n "$baseline" ] && sides="$sides baseline"
for i in $(seq 1 "$runs"); do
  for side in $sides; do
    dir="$work/$side"
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && SLACK_API_URL="$api" SLACK_USER_TOKEN=xoxp-bench \
      /usr/bin/time -v "$(program "$side")" export >"$work/out" 2>"$work/time") || {
      echo "$side export failed:" >&2; tail -n 20 "$work/out" "$work/time" >&2; exit 1; }
    measure "$side" export "$work/time"
  done
  rm -rf "$work/floor"
  mkdir -p "$work/floor"
  /usr/bin/time -v "$build/bench/floor_client" "$api" xoxp-bench "$work/floor" >"$work/out" 2>"$work/time" || {
    echo "floor failed:" >&2; cat "$work/out" "$work/time" >&2; exit 1; }
  measure floor export "$work/time"
done
largest=$(find "$work/export" -name messages.json -printf '%s\n' | sort -n | tail -n 1)

# `site` alone, each side on its own last archive.
for i in $(seq 1 "$runs"); do
  for side in $sides; do
    (cd "$work/$side" && /usr/bin/time -v "$(program "$side")" site >"$work/out" 2>"$work/time") || {
      echo "$side site failed:" >&2; tail -n 20 "$work/out" "$work/time" >&2; exit 1; }
    measure "$side" site "$work/time"
  done
done

median() { # side what column
  awk -v s="$1" -v w="$2" -v c="$3" '$1 == s && $2 == w {print $c}' "$work/results" | sort -g |
    awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'
}
echo
echo "== medians of $runs runs; largest messages.json $(awk -v b="$largest" 'BEGIN {printf "%.1f", b / 1048576}') MB"
fc=$(median floor export 4)
for side in $sides; do
  awk -v s="$side" -v w="$(median "$side" export 3)" -v c="$(median "$side" export 4)" \
    -v r="$(median "$side" export 5)" -v fc="$fc" -v big="$largest" 'BEGIN {
    goal = 2 * big / 1048576 + 32
    printf "%-8s export: wall %.2f s, CPU %.2f s = %.2fx the floor'"'"'s (goal <= 3x), peak RSS %.1f MB (goal <= %.1f MB)\n", s, w, c, c / fc, r, goal
  }'
  awk -v s="$side" -v w="$(median "$side" site 3)" -v c="$(median "$side" site 4)" \
    -v r="$(median "$side" site 5)" 'BEGIN {
    printf "%-8s site:   wall %.2f s, CPU %.2f s, peak RSS %.1f MB\n", s, w, c, r
  }'
done
awk -v w="$(median floor export 3)" -v c="$fc" -v r="$(median floor export 5)" 'BEGIN {
  printf "floor:           wall %.2f s, CPU %.2f s, peak RSS %.1f MB\n", w, c, r
}'
