#!/usr/bin/env bash
# Measures what installed applications cost the real program on a private desktop (Xvfb, openbox, a
# session bus with an unlocked keyring, two xterm windows), with the system's desktop entries plus 35
# generated ones, and then with 500 more generated entries in $XDG_DATA_DIRS (entries of a distribution's
# size: Support/DesktopEntryFiles.h). For each, the program's CPU time (user and system, from
# /proc/<pid>/stat) per
#   - window switch (xdotool activates the other xterm window),
#   - capture (xclip copies a new text while an xterm window is in front),
#   - panel opening (the hot key over an xterm window, then Escape),
# less the CPU time the program spends idle over the same wall time.
#   Benchmarks/desktop-entries.sh [build folder]     (default: build)
# SWITCHES, COPIES and OPENINGS set the counts (default 200, 60, 60).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program=$build/Sources/ClipboardApp/Corvane
fill=$build/Benchmarks/FillHistory
make_entries=$build/Benchmarks/MakeDesktopEntries
switches=${SWITCHES:-200}
copies=${COPIES:-60}
openings=${OPENINGS:-60}

source Benchmarks/Support/private-desktop.sh

"$fill" 1000 200 >/dev/null
"$make_entries" "$root/usual/applications" Usual 35
"$make_entries" "$root/extra/applications" Extra 500
system_dirs=${XDG_DATA_DIRS:-/usr/local/share:/usr/share}

xterm -T bench-one >/dev/null 2>&1 & pids+=($!)
xterm -T bench-two >/dev/null 2>&1 & pids+=($!)
one=$(xdotool search --sync --name '^bench-one$' | head -1)
two=$(xdotool search --sync --name '^bench-two$' | head -1)

hz=$(getconf CLK_TCK)
seconds() { awk -v t="$1" -v hz="$hz" 'BEGIN {printf "%.3f", t / hz}'; }
per() { awk -v t="$1" -v n="$2" -v hz="$hz" 'BEGIN {printf "%.1f", t * 1000 / hz / n}'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
front_pid() { xdotool getactivewindow getwindowpid 2>/dev/null | grep -x '[0-9]*' || echo 0; }
activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1; }
wait_for() { # a condition, polled for at most 20 s
    local end=$(( $(now_ms) + 20000 ))
    until eval "$1"; do
        [ "$(now_ms)" -lt "$end" ] || { echo "timed out waiting for: $1" >&2; return 1; }
        sleep 0.02
    done
}

measure() {
    local label=$1 dirs=$2
    XDG_DATA_DIRS=$dirs "$program" >/dev/null 2>&1 &
    local app=$!
    pids+=("$app")
    local count
    count=$(XDG_DATA_DIRS=$dirs bash -c 'n=0; IFS=:; for d in $XDG_DATA_HOME $XDG_DATA_DIRS; do
        for f in "$d"/applications/*.desktop; do [ -e "$f" ] && n=$((n + 1)); done; done; echo $n')
    sleep 3
    ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }

    # Idle: the program's own polling, to take off the figures below.
    local before after start elapsed idle_per_ms
    before=$(ticks); start=$(now_ms); sleep 10; after=$(ticks); elapsed=$(( $(now_ms) - start ))
    idle_per_ms=$(awk -v t=$(( after - before )) -v ms="$elapsed" 'BEGIN {print t / ms}')
    idle() { awk -v r="$idle_per_ms" -v ms="$1" 'BEGIN {printf "%d", r * ms + 0.5}'; }

    # Window switches, each left to settle (the program reports an activation after 40 ms of quiet).
    activate "$one"
    sleep 0.5
    before=$(ticks); start=$(now_ms)
    for ((i = 0; i < switches; i++)); do
        if ((i % 2)); then activate "$one"; else activate "$two"; fi
        sleep 0.1
    done
    after=$(ticks); elapsed=$(( $(now_ms) - start ))
    local switch_ticks=$(( after - before - $(idle "$elapsed") ))

    # Captures: a new text each time, one poll interval (0.4 s) and more apart.
    activate "$one"
    sleep 0.5
    before=$(ticks); start=$(now_ms)
    for ((i = 0; i < copies; i++)); do
        printf 'copied text %s %d' "$label" "$i" | xclip -selection clipboard -i
        sleep 0.6
    done
    after=$(ticks); elapsed=$(( $(now_ms) - start ))
    local copy_ticks=$(( after - before - $(idle "$elapsed") ))

    # Panel openings: the hot key over the xterm window until the panel has the keyboard, then Escape
    # until the xterm window has it again.
    before=$(ticks); start=$(now_ms)
    for ((i = 0; i < openings; i++)); do
        xdotool key --clearmodifiers ctrl+shift+v
        wait_for '[ "$(front_pid)" = "$app" ]'
        xdotool key Escape
        wait_for '[ "$(front_pid)" != "$app" ]'
    done
    after=$(ticks); elapsed=$(( $(now_ms) - start ))
    local open_ticks=$(( after - before - $(idle "$elapsed") ))

    echo "$label ($count desktop entries): CPU per window switch $(per "$switch_ticks" "$switches") ms," \
         "per capture $(per "$copy_ticks" "$copies") ms, per panel opening $(per "$open_ticks" "$openings") ms" \
         "(idle $(awk -v r="$idle_per_ms" -v hz="$hz" 'BEGIN {printf "%.2f", r * 1000 / hz * 1000}') ms CPU per s)"
    kill -TERM "$app"
    wait "$app" || true
}

measure "usual" "$root/usual:$system_dirs"
measure "full" "$root/usual:$root/extra:$system_dirs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
