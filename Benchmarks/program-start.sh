#!/usr/bin/env bash
# Measures the real program on a private desktop (Xvfb, openbox, a session bus with an unlocked keyring,
# a tray host) with a history of 10,000 texts of about 200 bytes:
#   - start to ready (history loaded, hot key registered, capture running, tray icon requested), wall
#     time of the whole process, over several runs;
#   - resident memory once started, panel never shown;
#   - CPU time spent in 60 idle seconds.
#   Benchmarks/program-start.sh [build folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program=$build/Sources/ClipboardApp/Corvane
fill=$build/Benchmarks/FillHistory
runs=${RUNS:-15}
idle=${IDLE_SECONDS:-60}

source Benchmarks/Support/private-desktop.sh
tint2 >/dev/null 2>&1 & pids+=($!)
sleep 1

"$fill" 10000 200

# The program prints the moment it is ready and leaves; its exit is timed apart.
times=()
whole=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    ready=$(CORVANE_BENCHMARK_EXIT_WHEN_READY=1 "$program" 2>/dev/null | sed -n 's/^ready //p')
    end=$(date +%s%N)
    times+=($(( (ready - start) / 1000000 )))
    whole+=($(( (end - start) / 1000000 )))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
echo "start to ready, $runs runs (ms): $(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')"
echo "median: $(median "${times[@]}") ms (to the end of the process, exit included: $(median "${whole[@]}") ms)"

"$program" >/dev/null 2>&1 &
app=$!; pids+=("$app")
sleep 3
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$app/status")
echo "resident memory after start: $(( rss / 1024 )) MiB ($rss kB)"
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
before=$(ticks)
sleep "$idle"
after=$(ticks)
hz=$(getconf CLK_TCK)
echo "CPU time in $idle idle seconds: $(awk -v t=$(( after - before )) -v hz="$hz" 'BEGIN {printf "%.3f", t / hz}') s"
kill -TERM "$app"
wait "$app" || true
