# Sourced by the measurements of the real program (program-start.sh, desktop-entries.sh): a private
# desktop in a temporary folder, stopped by process id when the script ends. It makes `root` (the home,
# runtime and XDG folders are below it), starts Xvfb on a display of its own (DISPLAY), openbox and a
# session bus with an unlocked keyring; `pids` lists what it started, for the script to add its own.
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
