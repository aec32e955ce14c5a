#!/usr/bin/env bash
# Builds a libFuzzer target (clang, AddressSanitizer, UndefinedBehaviorSanitizer) that
# decodes each input with the current record decoders and with those of an earlier commit
# (default: ORACLE=43208f6, the last commit with two decoders of pages) and fails when they
# differ in any byte; then runs it for the given seconds (default 300) on a working copy of
# tests/data/fuzz_corpus/messages.
#   tests/fuzz/differential/run.sh [seconds] [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
seconds=${1:-300}
shift || true
oracle=${ORACLE:-43208f6}
out=build-fuzz/differential
rm -rf "$out/oracle"
mkdir -p "$out/oracle" "$out/corpus" "$out/obj"
git archive "$oracle" src/core src/json src/slack | tar -x -C "$out/oracle"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
build() { # name, source root, describe function, extra flags...
  local name=$1 root=$2 fn=$3
  shift 3
  local objs=()
  for src in "$root"/src/core/utf8.cpp "$root"/src/core/quote.cpp "$root"/src/json/*.cpp "$root"/src/slack/records*.cpp "$root"/src/slack/blocks*.cpp \
    tests/fuzz/differential/describe.cpp; do
    local obj="$out/obj/$name-$(basename "$src" .cpp).o"
    clang++-14 "${flags[@]}" "$@" -I"$root/src" -DDESCRIBE="$fn" -c "$src" -o "$obj"
    objs+=("$obj")
  done
  echo "${objs[@]}"
}
current=$(build current . describeCurrent)
oracleObjs=$(build oracle "$out/oracle" describeOracle -Dqm=qm_oracle)
clang++-14 "${flags[@]}" -fsanitize=fuzzer $current $oracleObjs tests/fuzz/differential/fuzz_differential.cpp \
  -lsimdjson -lfmt -o "$out/fuzz_differential"
cp -n tests/data/fuzz_corpus/messages/* "$out/corpus/" 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1 "$out/fuzz_differential" "$out/corpus" -max_total_time="$seconds" -max_len=8192 \
  -timeout=10 -rss_limit_mb=2048 -dict=tests/fuzz/messages.dict -artifact_prefix="$out/" "$@"
