"""The accessibility driver of the end-to-end harness: a process of its own on the session's bus, serving one
request a line on standard input (a JSON object) with one JSON line on standard output. It reads the app's
accessibility tree over AT-SPI (pyatspi) and acts as a user does: a mouse click at a control's centre, keys and
text typed on the keyboard (both synthesised on the X server by the accessibility registry), or a control's own
action. Running apart from the test keeps a call into an app that hangs from hanging the test: the harness ends
the driver and fails with what it was doing.

Requests (every reply is {"ok": true, ...} or {"ok": false, "error": TEXT}):
  {"op": "apps"}                                     -> {"apps": [{"name", "pid"}]}
  {"op": "find", "pid", "name"?, "role"?, "showing"?} -> {"nodes": [NODE]}; NODE = {"ref", "name", "role",
                                                        "states", "extents": [x, y, w, h], "text"?, "description"}
  {"op": "tree", "pid"}                              -> {"tree": TEXT}, one line a node, indented
  {"op": "click", "ref"}                             mouse button 1 at the centre of the node
  {"op": "action", "ref", "action"}                  the node's named action ("Press", "SetFocus", ...)
  {"op": "focus", "ref"}                             the node takes the keyboard focus
  {"op": "type", "text"}                             the text, typed key by key
  {"op": "key", "keysym", "modifiers"?}              one key (an X keysym name: "Return", "Tab", "q"), with
                                                     modifiers held ("control", "shift", "alt")
  {"op": "node", "ref"}                              -> {"node": NODE} again, read fresh
  {"op": "popups", "watch"}                          starts (true) or stops (false) watching for popup menus

A menu that pops up from a button is a window of its own, and the application's tree leaves such windows out (a
menu bar's menus hang under their entries instead). While watching, the driver meets them as a screen reader
does, by the event they send as they show, and walks the ones shown after the application's tree ("find",
"tree"). It watches only when asked: a listener makes the app send events it does not send otherwise.
"""

import collections
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MODIFIER_MASKS = {"shift": 1 << 0, "control": 1 << 2, "alt": 1 << 3}
# A node's own calls wait at most this long for the app; a hung app fails the request, not the driver.
Atspi.set_timeout(10000, 20000)

# Every node handed out, by its reference; a reference stays valid while its node lives in the app.
refs = {}


def remember(accessible):
    ref = len(refs) + 1
    refs[ref] = accessible
    return ref


def describe(accessible):
    states = accessible.get_state_set()
    node = {
        "ref": remember(accessible),
        "name": accessible.get_name() or "",
        "role": accessible.get_role_name() or "",
        "description": accessible.get_description() or "",
        "states": sorted(s.value_nick for s in states.get_states()),
        "extents": [],
    }
    try:
        e = accessible.get_extents(Atspi.CoordType.SCREEN)
        node["extents"] = [e.x, e.y, e.width, e.height]
    except Exception:  # noqa: BLE001 - a node without a component has no extents
        pass
    try:
        text = accessible.get_text_iface()
        if text is not None:
            node["text"] = text.get_text(0, text.get_character_count())
    except Exception:  # noqa: BLE001
        pass
    return node


# The objects that showed most recently, by their path on the bus (an app never gives a path to a second object),
# read only when a walk looks for popups; and what each one was found to be.
recently_shown = collections.OrderedDict()
RECENTLY_SHOWN_KEPT = 256
popup_paths = {}  # path -> whether the object is a popup menu
POPUP_ROLES = {"popup menu", "menu"}


def on_showing(event):
    if event.detail1 != 1 or event.source is None:
        return
    path = event.source.path
    recently_shown.pop(path, None)
    recently_shown[path] = event.source
    while len(recently_shown) > RECENTLY_SHOWN_KEPT:
        recently_shown.popitem(last=False)


showing_listener = Atspi.EventListener.new(on_showing)
SHOWING = "object:state-changed:showing"


def pump_events():
    """Hands the events that came in since the last request to their listener."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def popups(pid):
    """The popup menus of the process that are shown now, as their show events named them."""
    found = []
    for path, accessible in list(recently_shown.items()):
        try:
            if path not in popup_paths:
                popup_paths[path] = accessible.get_role_name() in POPUP_ROLES
            if popup_paths[path] and accessible.get_process_id() == pid and showing(accessible):
                found.append(accessible)
        except Exception:  # noqa: BLE001 - a menu that went away meanwhile
            recently_shown.pop(path, None)
    return found


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() == pid:
                app.clear_cache()
                return app
        except Exception:  # noqa: BLE001 - an application that went away meanwhile
            continue
    raise LookupError(f"no application of process {pid} on the accessibility bus")


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:  # noqa: BLE001 - a node that went away meanwhile
        return False


def walk(node, depth=0, shown_only=False):
    """The node and those below it; with `shown_only`, none below a node that is not shown (a hidden view's
    children may still call themselves showing: a table's cells, for one)."""
    yield node, depth
    if shown_only and depth > 0 and not showing(node):
        return
    try:
        count = node.get_child_count()
    except Exception:  # noqa: BLE001
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:  # noqa: BLE001
            continue
        if child is not None:
            yield from walk(child, depth + 1, shown_only)


def walk_application(pid, shown_only=False):
    """The application's tree, then each popup menu shown that the tree does not hold."""
    seen = set()
    for node, depth in walk(application(pid), shown_only=shown_only):
        seen.add(node.path)
        yield node, depth
    for popup in popups(pid):
        if popup.path not in seen:
            for node, depth in walk(popup, 1, shown_only):
                seen.add(node.path)
                yield node, depth


def handle(request):
    pump_events()
    op = request["op"]
    if op == "apps":
        desktop = Atspi.get_desktop(0)
        apps = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None:
                try:
                    apps.append({"name": app.get_name(), "pid": app.get_process_id()})
                except Exception:  # noqa: BLE001
                    pass
        return {"apps": apps}
    if op == "find":
        found = []
        shown_only = request.get("showing", True)
        for node, _ in walk_application(request["pid"], shown_only=shown_only):
            try:
                if "name" in request and (node.get_name() or "") != request["name"]:
                    continue
                if "role" in request and (node.get_role_name() or "") != request["role"]:
                    continue
                if shown_only and not showing(node):
                    continue
                found.append(describe(node))
            except Exception:  # noqa: BLE001 - a control that went away while the tree was read (a list's rows
                continue  # made again) is not there

        return {"nodes": found}
    if op == "tree":
        lines = []
        for node, depth in walk_application(request["pid"]):
            d = describe(node)
            lines.append(f"{'  ' * depth}[{d['role']}] {d['name']!r} {d['extents']} {' '.join(d['states'])}")
        return {"tree": "\n".join(lines)}
    if op == "node":
        return {"node": describe(refs[request["ref"]])}
    if op == "click":
        x, y, w, h = describe(refs[request["ref"]])["extents"]
        if w <= 0 or h <= 0:
            raise ValueError("the control has no area to click")
        Atspi.generate_mouse_event(x + w // 2, y + h // 2, "b1c")
        return {}
    if op == "action":
        accessible = refs[request["ref"]]
        actions = accessible.get_action_iface()
        if actions is None:
            raise ValueError("the control has no actions")
        names = [actions.get_action_name(i) for i in range(actions.get_n_actions())]
        if request["action"] not in names:
            raise ValueError(f"the control has no action {request['action']!r}, only {names}")
        actions.do_action(names.index(request["action"]))
        return {}
    if op == "focus":
        component = refs[request["ref"]].get_component_iface()
        if component is None or not component.grab_focus():
            raise ValueError("the control did not take the focus")
        return {}
    if op == "type":
        for character in request["text"]:
            Atspi.generate_keyboard_event(0, character, Atspi.KeySynthType.STRING)
        return {}
    if op == "key":
        mask = 0
        for modifier in request.get("modifiers", []):
            mask |= MODIFIER_MASKS[modifier]
        if mask:
            Atspi.generate_keyboard_event(mask, None, Atspi.KeySynthType.LOCKMODIFIERS)
        try:
            Atspi.generate_keyboard_event(keysym_value(request["keysym"]), None, Atspi.KeySynthType.SYM)
        finally:
            if mask:
                Atspi.generate_keyboard_event(mask, None, Atspi.KeySynthType.UNLOCKMODIFIERS)
        return {}
    if op == "popups":
        if request["watch"]:
            showing_listener.register(SHOWING)
        else:
            showing_listener.deregister(SHOWING)
            recently_shown.clear()
        return {}
    raise ValueError(f"unknown request {op!r}")


# X keysyms of the keys the tests press; a single Latin-1 character is its own keysym.
KEYSYMS = {
    "Return": 0xFF0D,
    "Tab": 0xFF09,
    "ISO_Left_Tab": 0xFE20,
    "Escape": 0xFF1B,
    "BackSpace": 0xFF08,
    "space": 0x20,
    "Up": 0xFF52,
    "Down": 0xFF54,
    "Left": 0xFF51,
    "Right": 0xFF53,
}


def keysym_value(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1 and ord(name) < 0x100:
        return ord(name)
    raise ValueError(f"unknown key {name!r}")


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            reply = {"ok": True, **handle(json.loads(line))}
        except Exception as error:  # noqa: BLE001 - every failure goes back to the test as its reply
            reply = {"ok": False, "error": f"{type(error).__name__}: {error}"}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
