#!/usr/bin/env bash
# Builds the fuzz target of the message decoder with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs it for the given seconds (default
# 600) on a working copy of tests/data/fuzz_corpus/messages: any text as a page of history.
# Other arguments go to libFuzzer.
#   tests/fuzz/run.sh [seconds] [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
shift || true
out=build-fuzz
corpus=$out/corpus
mkdir -p "$corpus"
sources=(src/core/utf8.cpp src/core/quote.cpp src/json/*.cpp src/slack/records*.cpp src/slack/blocks*.cpp tests/fuzz/fuzz_messages.cpp)
binary=$out/fuzz_messages
if [[ ! -x $binary || -n $(find "${sources[@]}" src/json src/slack tests/fuzz -newer "$binary" 2>/dev/null) ]]; then
  clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -Itests "${sources[@]}" -lsimdjson -lfmt -o "$binary"
fi
cp -n tests/data/fuzz_corpus/messages/* "$corpus/" 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 "$binary" "$corpus" -max_total_time="$seconds" -max_len=8192 \
  -timeout=10 -rss_limit_mb=2048 -dict=tests/fuzz/messages.dict -artifact_prefix="$out/" "$@"
