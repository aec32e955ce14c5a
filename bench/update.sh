#!/usr/bin/env bash
# What keeping an archive current costs: `quillmoor export` of the benchmark workspace (200
# private channels, 1,000,000 messages, 20,000 threads of 3 replies, 2,000 files of 100 KB),
# then `update` right after it (nothing changed), then `update` after people wrote 1,000 new
# messages and replied in 1% of the threads. Prints each run's wall time and the calls it made
# by method, and what those calls take under Slack's Tier 3 limit (about 50 a minute per
# method; history and replies are fetched one call after another).
#
#   bench/update.sh [--cut N]
#
# `--cut 10` divides messages, threads and files by 10. BUILD_DIR (default build-bench) is the
# release build folder it builds (and configures if new).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

cut=1
while [ $# -gt 0 ]; do
  case "$1" in
    --cut) cut=$2; shift 2 ;;
    *) echo "usage: bench/update.sh [--cut N]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-build-bench}

build_release "$build" quillmoor fake_slack

messages=$((5000 / cut))
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-update-XXXXXX")
write_workspace "$work/before.json" "$messages"
# 5 new messages in each of the 200 conversations; a reply more in every 100th thread.
write_workspace "$work/after.json" "$messages" ', "new_messages": 5, "changed_thread_every": 100'

port=0
trap 'stop_fake_server; rm -rf "$work"' EXIT

# run NAME FIXTURE COMMAND: one run against a fresh server on the same port (file URLs in the
# archive name it); prints its wall time and its calls by method.
run() {
  local name=$1 fixture=$2 command=$3
  local api
  start_fake_server "$build/fake_slack" "$work" "$fixture" --port "$port"
  port=${api##*:}
  port=${port%%/*}
  local start end
  start=$(date +%s.%N)
  (cd "$work/archive" && SLACK_API_URL="$api" SLACK_USER_TOKEN=xoxp-bench \
    "$binary" "$command" >"$work/$name.out" 2>&1)
  end=$(date +%s.%N)
  stop_fake_server
  local calls
  calls=$(sed -n 's/^calls //p' "$work/server.err" | tr '\n' ',' | sed 's/,$//; s/,/, /g')
  printf '%-28s %7.2f s   %s\n' "$name" "$(echo "$end - $start" | bc)" "$calls"
  # The minutes that the history and replies calls take at 50 calls a minute each.
  local history replies
  history=$(sed -n 's/^calls conversations.history //p' "$work/server.err")
  replies=$(sed -n 's/^calls conversations.replies //p' "$work/server.err")
  printf '%-28s %s\n' "" "under Tier 3: $(( (${history:-0} + ${replies:-0} + 49) / 50 )) minutes of history and replies calls"
  tail -n 1 "$work/$name.out" | sed 's/^/                             /'
}

binary="$(pwd)/$build/quillmoor"
mkdir -p "$work/archive"
echo "== 200 conversations x $messages messages (cut 1/$cut)"
run "export" "$work/before.json" export
run "update, nothing changed" "$work/before.json" update
run "update, after changes" "$work/after.json" update
