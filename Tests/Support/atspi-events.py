#!/usr/bin/python3
# Listens on the desktop's accessibility bus as a screen reader does and prints each event of the kinds
# named on the command line, one line each: the event's type, its first detail, the source's role name and
# the source's name ("object:state-changed:showing 1 alert Copied"). Prints "listening" once registered.
import sys

import pyatspi


def report(event):
    try:
        role, name = event.source.getRoleName(), event.source.name
    except Exception:  # the source may be gone already
        role, name = "?", "?"
    print(f"{event.type} {event.detail1} {role} {name}", flush=True)


for kind in sys.argv[1:]:
    pyatspi.Registry.registerEventListener(report, kind)
print("listening", flush=True)
pyatspi.Registry.start()
