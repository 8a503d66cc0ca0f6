#!/usr/bin/python3
# Walks the accessibility tree of the application with the given process id from the desktop, as a
# screen reader does, and prints one line per object: two blanks per level, then its role name and its
# name ("  window Corvane", "      label Monitoring"). With --details after the process id, each line ends
# with the object's states that tell where it is ("[showing visible]", "[]"), its extents on the screen
# when it has any ("at 10,20 300x46") and the key binding of its first action when it has one
# ("keys Return"). With --states, each line goes on with the object's states, what labels it and its
# text: "combo box Keep items for | states: ... | labelled by: Keep items for | text: 30 days".
# Exits with 1 when no such application is on the desktop's accessibility bus.
import sys

import pyatspi


def details(accessible):
    states = accessible.getState()
    shown = [name for state, name in ((pyatspi.STATE_SHOWING, "showing"), (pyatspi.STATE_VISIBLE, "visible"))
             if states.contains(state)]
    text = f" [{' '.join(shown)}]"
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if box.width > 0 and box.height > 0:
            text += f" at {box.x},{box.y} {box.width}x{box.height}"
    except NotImplementedError:
        pass
    try:
        action = accessible.queryAction()
        if action.nActions > 0 and action.getKeyBinding(0):
            text += f" keys {action.getKeyBinding(0)}"
    except NotImplementedError:
        pass
    return text


def states_and_labels(accessible):
    states = sorted(pyatspi.stateToString(state) for state in accessible.getState().getStates())
    labels = [relation.getTarget(i).name for relation in accessible.getRelationSet()
              if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
              for i in range(relation.getNTargets())]
    text = ""
    if "Text" in pyatspi.listInterfaces(accessible):
        text = accessible.queryText().getText(0, -1)
    return f" | states: {' '.join(states)} | labelled by: {', '.join(labels)} | text: {text}"


def walk(accessible, depth):
    try:
        line = f"{'  ' * depth}{accessible.getRoleName()} {accessible.name}"
        if with_details:
            line += details(accessible)
        if with_states:
            line += states_and_labels(accessible)
        print(line, flush=True)
        children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
    except Exception:  # gone while being read
        return
    for child in children:
        if child is not None:
            walk(child, depth + 1)


process = int(sys.argv[1])
with_details = "--details" in sys.argv[2:]
with_states = "--states" in sys.argv[2:]
found = False
for application in pyatspi.Registry.getDesktop(0):
    try:
        if application is None or application.get_process_id() != process:
            continue
    except Exception:
        continue
    found = True
    walk(application, 0)
sys.exit(0 if found else 1)
