#!/usr/bin/env bash
# Builds the fuzz target for the message decoder with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs it for the given seconds (default
# 600) on a working copy of tests/data/fuzz_corpus/messages. Other arguments go to libFuzzer.
#   tests/fuzz/run.sh [seconds] [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
shift || true
out=build-fuzz
mkdir -p "$out/corpus"
sources=(src/core/utf8.cpp src/json/*.cpp src/slack/records*.cpp src/slack/blocks*.cpp tests/fuzz/fuzz_messages.cpp)
if [[ ! -x $out/fuzz_messages || -n $(find "${sources[@]}" src/json src/slack tests/fuzz -newer "$out/fuzz_messages" 2>/dev/null) ]]; then
  clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -Itests "${sources[@]}" -lsimdjson -lfmt -o "$out/fuzz_messages"
fi
cp -n tests/data/fuzz_corpus/messages/* "$out/corpus/" 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 "$out/fuzz_messages" "$out/corpus" -max_total_time="$seconds" -max_len=8192 \
  -timeout=10 -rss_limit_mb=2048 -dict=tests/fuzz/messages.dict -artifact_prefix="$out/" "$@"
