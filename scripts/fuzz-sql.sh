#!/usr/bin/env bash
# Fuzzes the SQL text analysis: builds the libFuzzer target fuzz_sql with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/ and
# runs it for a bounded time (TARVELO_FUZZ_SECONDS, default 60). Exits
# non-zero when the fuzzer finds a crash, an out-of-bounds access, undefined
# behaviour, a leak or an input that takes too long; the input is kept as
# build-fuzz/fuzz-sql-<kind>-<hash>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${TARVELO_FUZZ_SECONDS:-60}"
jobs="${TARVELO_JOBS:-$(nproc)}"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARVELO_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_sql

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
echo "== fuzz_sql for ${seconds} s"
build-fuzz/bin/fuzz_sql -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=16384 \
  -dict=fuzz/sql.dict -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz-sql-" "$work" fuzz/corpus/sql
