#!/bin/sh
# Builds and runs the whole test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer, then under ThreadSanitizer, each in a build
# tree of its own (build-asan/, build-tsan/).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0
for kind in asan tsan; do
  case $kind in
    asan) sanitize=address,undefined ;;
    tsan) sanitize=thread ;;
  esac
  echo "== $sanitize"
  cmake -S . -B "build-$kind" -DCMAKE_BUILD_TYPE=Debug -DZARVEL_SANITIZE=$sanitize >/dev/null
  cmake --build "build-$kind" -j"$jobs" >/dev/null
  # Children of forked tests report too; any report fails the run. A
  # failure exit ends the run without waiting for the return-code thread,
  # by design, so thread leaks are not reported.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0 \
    ctest --test-dir "build-$kind" --output-on-failure -j"$jobs" -LE install || status=1
done
exit $status
