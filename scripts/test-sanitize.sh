#!/usr/bin/env bash
# Builds the unit and server test groups with AddressSanitizer and
# UndefinedBehaviorSanitizer (g++, -DTARVELO_SANITIZE=ON) in build-asan/ and
# runs them. scripts/test.sh calls it after the normal suite, with the private
# Firebird 3.0 server and the shared servers already started (their
# TARVELO_FB* variables in the environment); run alone, the groups that need
# a server report themselves as skipped, as in the normal suite.
#
# Not here: display and window (an X server and the Qt module, which is not
# built in this tree) and package (builds a Debian package from the tree).
#
# Every process writes its findings to build-asan/sanitizer-logs/, the
# programs the tests start as children included: a finding there fails the
# run even when the test that started the child did not notice it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The program and the administrator commands that a group runs as children
# are dependencies of its test target, so they are built here with the
# sanitizers as well.
groups=(text text_numbers platform ui diag settings sql fbclient http signing query db dbinfo app integration e2e
  servers)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  # The tests' precompiled GoogleTest header is cached too.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# -O1 -g1: the usual level for sanitizer builds, and half the compile time
# (the tests' own code: -O0, see tests/CMakeLists.txt).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DTARVELO_TESTS=ON -DTARVELO_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$(nproc)" --target "${groups[@]/#/test_}"

logs="$PWD/build-asan/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
# Some children run as another user (the settings group's refusals).
chmod 1777 "$logs"
suppressions="$PWD/scripts/sanitize"
# intercept_tls_get_addr=0: the Firebird plugins libfbclient loads with
# dlopen (the embedded engine libEngine12.so, libSrp.so) have thread-local
# storage of their own, and the runtime's guess at where such a block starts
# and ends (from a header glibc 2.19 put before it) can be garbage with this
# glibc: LeakSanitizer's scan at exit then crashed ("Tracer caught signal
# 11", a DTLS range starting at 0x649, exit code 1) in qwin-dbinfo run from
# a folder of its own. Without the interception those blocks are ordinary
# heap blocks, reached through the thread's vector of them and scanned.
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:print_suppressions=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"

regex="^($(IFS='|'; echo "${groups[*]}"))\$"
status=0
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -R "$regex" || status=$?

if compgen -G "$logs/*" >/dev/null; then
  for f in "$logs"/*; do
    echo "== $f"
    cat "$f"
  done
  echo "test-sanitize.sh: the sanitizers reported the findings above" >&2
  status=1
fi
exit "$status"
