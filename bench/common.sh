# Shared by the benchmark scripts (sourced, not run).

# build_release DIR TARGET...: configure DIR as a release build with the tests and benchmarks if
# it is new, then build the targets.
build_release() {
  local dir=$1
  shift
  echo "== building (release) in $dir"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_TESTS=ON \
      -DQUILLMOOR_BENCH=ON >/dev/null
  fi
  cmake --build "$dir" --target "$@" >/dev/null
}

# baseline_program: the absolute path of $BASELINE (an earlier build's program to time in turn
# with this one), or nothing when it is unset; ends the script when it names no program.
baseline_program() {
  [ -n "${BASELINE:-}" ] || return 0
  local path
  path=$(realpath "$BASELINE")
  [ -x "$path" ] || { echo "BASELINE is no program: $path" >&2; exit 2; }
  echo "$path"
}

# The fake server's pid while it runs.
server=""

# stop_fake_server: stop the server that start_fake_server started, if it runs.
stop_fake_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}

# start_fake_server BINARY OUT_DIR ARGS...: start the fake Slack server with ARGS, its output in
# OUT_DIR/server.out and server.err; sets `server` (its pid) and `api` (the URL it serves, from
# its first line). Exits the script if it does not start.
start_fake_server() {
  local binary=$1 out=$2
  shift 2
  "$binary" "$@" >"$out/server.out" 2>"$out/server.err" &
  server=$!
  api=""
  for _ in $(seq 1 600); do
    api=$(head -n 1 "$out/server.out" 2>/dev/null || true)
    [ -n "$api" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$api" ]; then
    echo "the fake server did not start:" >&2
    cat "$out/server.err" >&2
    exit 1
  fi
}

# write_workspace FILE MESSAGES [MEMBERS]: the benchmark workspace for the fake server: 200
# private channels of MESSAGES messages each, a thread of 3 replies every 50th message and a
# 100 KB file every 500th. MEMBERS (JSON members, each after a comma) are added to "generate".
write_workspace() {
  cat >"$1" <<EOF
{"token": "xoxp-bench",
 "auth": {"user": "user1", "team": "Bench Co", "user_id": "U0GEN0001", "team_id": "T0GEN"},
 "generate": {"conversations": 200, "messages": $2, "thread_every": 50, "replies": 3,
              "file_every": 500, "file_size": 102400${3:-}}}
EOF
}
