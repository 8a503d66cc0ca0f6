#!/usr/bin/python3
# Listens on the desktop's accessibility bus as a screen reader does and prints each event of the kinds
# named on the command line, one line each: the event's type, its first detail, the source's role name and
# the source's name ("object:state-changed:showing 1 alert Copied"); an active-descendant change adds the
# descendant's role name and name after " -> ". The kind "keystroke" registers a key
# listener as Orca does (every key, every modifier combination, synchronous, allowed to consume): each key
# is printed ("keystroke pressed Control_L") and passed on. Prints "listening" once registered.
import sys

import pyatspi


def report(event):
    try:
        role, name = event.source.getRoleName(), event.source.name
    except Exception:  # the source may be gone already
        role, name = "?", "?"
    line = f"{event.type} {event.detail1} {role} {name}"
    if event.type.startswith("object:active-descendant-changed"):
        try:
            line += f" -> {event.any_data.getRoleName()} {event.any_data.name}"
        except Exception:  # no descendant, or gone already
            line += " -> ?"
    print(line, flush=True)


def report_key(event):
    kind = "pressed" if event.type == pyatspi.KEY_PRESSED_EVENT else "released"
    print(f"keystroke {kind} {event.event_string}", flush=True)
    return False  # not consumed: the application gets the key


for kind in sys.argv[1:]:
    if kind == "keystroke":
        pyatspi.Registry.registerKeystrokeListener(report_key, mask=range(256),
                                                   kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
                                                   synchronous=True, preemptive=True)
    else:
        pyatspi.Registry.registerEventListener(report, kind)
print("listening", flush=True)
pyatspi.Registry.start()
