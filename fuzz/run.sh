#!/usr/bin/env bash
# A bounded fuzzing run: builds the fuzz target with clang in its own tree and
# runs it over a copy of the committed seed corpus (fuzz/corpus/), so the
# corpus in the source tree never changes. Fails when the fuzzer finds an
# input that breaks a property; that input is left in BUILD_DIR/artifacts/.
#
# Usage: fuzz/run.sh [BUILD_DIR] [SECONDS]   (default: build/fuzz 30)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${2:-30}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVIA_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target quorvia_fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp fuzz/corpus/* "$corpus"/
mkdir -p "$build/artifacts"
export QT_QPA_PLATFORM=offscreen
# The fuzzer's running log goes to a file; on a finding it is shown whole.
log="$build/fuzz.log"
if "$build/fuzz/quorvia_fuzz" -max_total_time="$seconds" -runs=5000000 -max_len=512 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$corpus" >"$log" 2>&1; then
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: ${runs:-?} inputs, no property broken (log: $log)"
else
  cat "$log"
  echo "fuzz: a property broke; the input is in $build/artifacts/"
  exit 1
fi
