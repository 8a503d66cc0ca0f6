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

root=$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/home" "$root/runtime"
chmod 700 "$root/runtime"
export HOME=$root/home XDG_RUNTIME_DIR=$root/runtime XDG_DATA_HOME=$root/home/.local/share
export XDG_CONFIG_HOME=$root/home/.config XDG_CACHE_HOME=$root/home/.cache QT_QPA_PLATFORM=xcb
unset SESSION_MANAGER WAYLAND_DISPLAY

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r line <&3; pids+=("${line#pid }")
read -r number <&3
export DISPLAY=":$number"
openbox >/dev/null 2>&1 & pids+=($!)
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$bus" | sed -n 1p)
bus_pid=$(printf '%s\n' "$bus" | sed -n 2p)
printf 'benchmark' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 & pids+=($!)
until gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
    sleep 0.1
done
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
