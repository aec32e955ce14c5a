#!/usr/bin/env bash
# Builds a fuzz target of the message decoder with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs it for the given seconds (default
# 600). Other arguments go to libFuzzer. TARGET picks the target:
#   messages (default)  any text as a page, on a working copy of tests/data/fuzz_corpus/messages
#   direct              pages made from the record tables, read by both decoders of pages
#   [TARGET=direct] tests/fuzz/run.sh [seconds] [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
shift || true
target=${TARGET:-messages}
out=build-fuzz
corpus=$out/corpus
options=(-dict=tests/fuzz/messages.dict)
if [[ $target == direct ]]; then
  corpus=$out/corpus-direct
  options=()
fi
mkdir -p "$corpus"
sources=(src/core/utf8.cpp src/json/*.cpp src/slack/records*.cpp src/slack/blocks*.cpp "tests/fuzz/fuzz_$target.cpp")
binary=$out/fuzz_$target
if [[ ! -x $binary || -n $(find "${sources[@]}" src/json src/slack tests/fuzz -newer "$binary" 2>/dev/null) ]]; then
  clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -Itests "${sources[@]}" -lsimdjson -lfmt -o "$binary"
fi
if [[ $target == messages ]]; then
  cp -n tests/data/fuzz_corpus/messages/* "$corpus/" 2>/dev/null || true
fi
ASAN_OPTIONS=detect_leaks=1 "$binary" "$corpus" -max_total_time="$seconds" -max_len=8192 \
  -timeout=10 -rss_limit_mb=2048 ${options[@]+"${options[@]}"} -artifact_prefix="$out/" "$@"
