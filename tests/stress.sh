#!/usr/bin/env bash
# Runs the release build's whole ctest several times in a row with many jobs
# while another build loads the machine, and reports each round's failures.
#   tests/stress.sh [rounds]   (default 5)
# KORVO_STRESS_JOBS: ctest jobs (default 16). KORVO_STRESS_LOAD_JOBS: jobs of
# the other build (default every core); 0 runs no other build. The other build
# is the release configuration in build/stress-load, built from clean without
# the compiler cache, again and again until the last round ends. The logs of
# the rounds are in build/stress. Exits non-zero when any round failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
jobs=${KORVO_STRESS_JOBS:-16}
loadJobs=${KORVO_STRESS_LOAD_JOBS:-$(nproc)}
logs=$root/build/stress
loadDir=$root/build/stress-load

"$root/scripts/build" release
mkdir -p "$logs"

loadPid=
stopLoad() {
    if [[ -n $loadPid ]]; then
        kill -- "-$loadPid" 2>/dev/null || true
        wait "$loadPid" 2>/dev/null || true
        loadPid=
    fi
}
trap stopLoad EXIT
if ((loadJobs > 0)); then
    cmake -S "$root" -B "$loadDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVO_BUILD_BENCH=OFF >/dev/null
    # A process group of its own, so that the compilers go with it.
    set -m
    (
        while :; do
            CCACHE_DISABLE=1 cmake --build "$loadDir" --clean-first -j "$loadJobs" >"$logs/load.log" 2>&1 || true
        done
    ) &
    loadPid=$!
    set +m
fi

failedRounds=0
for ((round = 1; round <= rounds; ++round)); do
    log=$logs/round-$round.log
    began=$SECONDS
    status=0
    ctest --test-dir "$root/build/release" -j "$jobs" --output-on-failure >"$log" 2>&1 || status=$?
    load=$(cut -d' ' -f1 /proc/loadavg)
    summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary")
    printf 'round %d: %s (%ds, load %s)\n' "$round" "$summary" $((SECONDS - began)) "$load"
    if ((status != 0)); then
        ((++failedRounds))
        sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true
    fi
done
echo "tests/stress.sh: $failedRounds of $rounds rounds failed; logs in $logs"
((failedRounds == 0))
