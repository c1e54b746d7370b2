#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time (seconds,
# default 60) from its seed corpus. A crash input is left as
# fuzz/crash-TARGET-*; fix the fault and move the input into
# fuzz/regressions/TARGET/, where CTest replays it from then on.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARVEL_FUZZ=ON -DZARVEL_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_settings fuzz_args fuzz_vdm_line >/dev/null
status=0
for target in settings args vdm_line; do
  work=$(mktemp -d)
  cp fuzz/corpus/$target/* "$work"/
  echo "== $target: $seconds s"
  if ! build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=70000 \
      -artifact_prefix="fuzz/crash-$target-" -print_final_stats=1 "$work" 2>"$work.log"; then
    status=1
    tail -40 "$work.log"
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$work.log" || true
  rm -rf "$work" "$work.log"
done
exit $status
