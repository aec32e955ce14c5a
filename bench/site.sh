#!/usr/bin/env bash
# The offline site on the benchmark workspace: how long `quillmoor site` takes beside the
# export that wrote the archive (the export builds each page from the history it holds;
# what that adds to the export's wall time is measured by bench/e2e.sh against a build without
# it, with BASELINE), and how soon search shows its first results in headless
# Chromium.
#
#   bench/site.sh [--cut N] [--runs N] [--no-search]
#
# The workspace is bench/e2e.sh's: 200 private channels, 1,000,000 messages, a thread of 3
# replies every 50th message and a 100 KB file every 500th, served by the fake Slack server on
# loopback; `--cut 10` divides messages, threads and files by 10 (100,000 messages). Each run
# exports into a fresh folder, then builds the site there; the script prints every run, then
# medians: export wall time, site wall time, their ratio, conversation pages per second and
# messages.json read per second. The search timing (Node.js, which drives Chromium through its
# DevTools protocol) loads site/search.html?q=... for a word in every message, for words of one
# message near the end and for a word in none, and prints when the first result showed and when
# the search ended. BUILD_DIR (default build-bench) is the release build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

cut=1
runs=3
search=1
while [ $# -gt 0 ]; do
  case "$1" in
    --cut) cut=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-search) search=0; shift ;;
    *) echo "usage: bench/site.sh [--cut N] [--runs N] [--no-search]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-build-bench}

build_release "$build" quillmoor fake_slack

messages=$((5000 / cut))
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-site-XXXXXX")
write_workspace "$work/workspace.json" "$messages"
echo "== workspace: 200 conversations x $messages messages (cut 1/$cut)"

trap 'stop_fake_server; rm -rf "$work"' EXIT
start_fake_server "$build/fake_slack" "$work" "$work/workspace.json"

wall() { awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(k=1;k<=n;k++) s=s*60+p[k]; print s}' "$1"; }

keep="$work/archive"
for i in $(seq 1 "$runs"); do
  dir="$work/run-$i"
  mkdir -p "$dir"
  (cd "$dir" && SLACK_API_URL="$api" SLACK_USER_TOKEN=xoxp-bench \
    /usr/bin/time -v "$OLDPWD/$build/quillmoor" export >"$work/out" 2>"$work/time-export") ||
    { echo "export failed" >&2; tail "$work/out" "$work/time-export" >&2; exit 1; }
  (cd "$dir" && /usr/bin/time -v "$OLDPWD/$build/quillmoor" site >"$work/out" 2>"$work/time-site") ||
    { echo "site failed" >&2; tail "$work/out" "$work/time-site" >&2; exit 1; }
  ew=$(wall "$work/time-export")
  sw=$(wall "$work/time-site")
  json=$(find "$dir/quillmoor" -name messages.json -printf '%s\n' | awk '{s += $1} END {print s}')
  out=$(du -sb "$dir/quillmoor/site" | cut -f1)
  pages=$(find "$dir/quillmoor/site" -maxdepth 1 -name '*.html' ! -name search.html | wc -l)
  printf 'run %d: export %6.2f s  site %5.2f s (%4.1f%% of export)  %d pages  %.0f MB of messages.json  %.0f MB written\n' \
    "$i" "$ew" "$sw" "$(awk -v s="$sw" -v e="$ew" 'BEGIN {print 100 * s / e}')" "$pages" \
    "$(awk -v b="$json" 'BEGIN {print b / 1048576}')" "$(awk -v b="$out" 'BEGIN {print b / 1048576}')"
  echo "$ew $sw $pages $json" >>"$work/results"
  if [ "$i" = "$runs" ]; then
    mv "$dir" "$keep"
  else
    rm -rf "$dir"
  fi
done

median() { cut -d' ' -f"$1" "$work/results" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ew=$(median 1); sw=$(median 2); pages=$(median 3); json=$(median 4)
echo
echo "== medians of $runs runs (cut 1/$cut)"
awk -v ew="$ew" -v sw="$sw" -v p="$pages" -v j="$json" 'BEGIN {
  printf "export %.2f s, site %.2f s: building the site again takes %.1f%% of the export\n", ew, sw, 100 * sw / ew
  printf "%.0f pages/s, %.0f MB/s of messages.json\n", p / sw, j / 1048576 / sw
}'

if [ "$search" = 1 ]; then
  if ! command -v node >/dev/null; then
    echo "node is missing: no search timing"
    exit 0
  fi
  echo
  echo "== search in headless Chromium (first result / search ended, from navigation)"
  last=$(( 200 * messages ))
  node --experimental-websocket --no-warnings bench/search_timing.mjs "$keep/quillmoor/site/search.html" \
    "friends" "Message $((last - 3)) about" "zebra"
fi
