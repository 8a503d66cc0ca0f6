#!/bin/sh
# Runs a test program on a private session bus with its own unlocked keyring (gnome-keyring's
# Secret Service), in a temporary HOME and XDG_RUNTIME_DIR. The bus, the keyring and the test are
# stopped by process id, the temporary folders removed, and the test's exit code passed through.
#   with-keyring.sh <test-program> [arguments...]
set -u

if [ "$#" -lt 1 ]; then
    echo "usage: $0 <test-program> [arguments...]" >&2
    exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/keyring-test.XXXXXX") || exit 1
chmod 0700 "$root"
mkdir -m 0700 "$root/home" "$root/runtime" || exit 1

bus_pid=""
keyring_pid=""
test_pid=""
stop() {
    if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
        kill "$1" 2>/dev/null
        wait "$1" 2>/dev/null
    fi
}
cleanup() {
    stop "$test_pid"
    stop "$keyring_pid"
    # The bus daemon forked away from us, so it cannot be waited for; give it a moment to go.
    if [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null; then
        tries=0
        while kill -0 "$bus_pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
    fi
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Services the bus starts inherit the bus's environment, so these are set before it starts.
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_DATA_HOME="$root/home/.local/share"
export XDG_CONFIG_HOME="$root/home/.config"
export XDG_CACHE_HOME="$root/home/.cache"
unset SECRET_BACKEND GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DISPLAY WAYLAND_DISPLAY
# The login keyring's password (an empty one does not create the keyring); tests that lock the
# keyring use it to unlock it again.
export KEYRING_TEST_PASSWORD="keyring-test"

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || exit 1
DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$bus" | sed -n 1p)
bus_pid=$(printf '%s\n' "$bus" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS

# Creates the login keyring with this password and leaves it unlocked.
printf '%s' "$KEYRING_TEST_PASSWORD" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>&1 &
keyring_pid=$!
tries=0
until gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$keyring_pid" 2>/dev/null; then
        echo "with-keyring.sh: the keyring did not start" >&2
        exit 1
    fi
    sleep 0.1
done

"$@" &
test_pid=$!
wait "$test_pid"
status=$?
test_pid=""
exit "$status"
