#!/bin/sh
# Runs some tests again and again with the rest of the suite running beside
# them, and counts how many runs of each passed: the tests that use real
# servers must pass under the load of the suite.
#
#   bench/beside_suite.sh BUILD_DIR RUNS REGEX [OUTPUT_DIR]
#
# REGEX picks the tests (ctest -R), run one at a time; the suite beside them is
# `ctest -LE 'audio|e2e|package' -j 4` in the same build tree, in a loop, for as
# long as they run. Each run's whole output goes to OUTPUT_DIR (default: a
# scratch folder, printed) as NAME-N.log; each run's result (pass, skip, FAIL)
# is printed as it ends, the counts at the end.
set -u
build=${1:?build dir}
runs=${2:?runs}
regex=${3:?test regex}
out=${4:-$(mktemp -d /tmp/quorvia-beside.XXXXXX)}
mkdir -p "$out"
tests=$(ctest --test-dir "$build" -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$tests" ] || { echo "no test matches $regex" >&2; exit 2; }

# The loop in a process group of its own (setsid), ended as one.
setsid sh -c "while :; do ctest --test-dir '$build' -LE 'audio|e2e|package' -j 4 >/dev/null 2>&1; done" &
load=$!
test=
trap 'kill -- -"$load" 2>/dev/null; [ -n "$test" ] && kill "$test" 2>/dev/null' EXIT
trap 'exit 1' INT TERM

for n in $(seq 1 "$runs"); do
  for t in $tests; do
    ctest --test-dir "$build" -R "^$t\$" -V >"$out/$t-$n.log" 2>&1 &
    test=$!
    wait "$test"
    rc=$?
    test=
    if [ $rc -ne 0 ]; then result=FAIL
    elif grep -q '(Skipped)' "$out/$t-$n.log"; then result=skip
    else result=pass; fi
    echo "$t run $n: $result (load $(cut -d' ' -f1 /proc/loadavg))"
  done
done
for t in $tests; do
  passed=0 skipped=0 failed=0
  for n in $(seq 1 "$runs"); do
    log="$out/$t-$n.log"
    if grep -q '(Skipped)' "$log"; then skipped=$((skipped + 1))
    elif grep -q '100% tests passed' "$log"; then passed=$((passed + 1))
    else failed=$((failed + 1)); fi
  done
  echo "$t: $passed of $runs passed, $skipped skipped, $failed failed"
done
echo "logs: $out"
