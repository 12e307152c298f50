#!/usr/bin/python3
"""Walks the accessible tree of the running app over AT-SPI, as a screen reader sees it: the
window and its menu bar, the message for a file that cannot be opened, GTK's open and save
dialogs (with the save dialog's name field focused). Run by accessibility.sh, which starts the
accessibility bus and the app (an E2E run of accessibility_scenario.js).

Debian's /usr/bin/python3 with pyatspi. With GTK 4.8 the web view's content is not bridged to
AT-SPI (WebKitGTK does that from GTK 4.14 on), so only the native parts are checked here.

    accessibility_walk.py APP_PID QUORVEX_BINARY FILE_IT_CANNOT_OPEN SIGNAL_FOLDER
"""
import subprocess
import sys
import time

import pyatspi

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED:", message, flush=True)
    return condition


def walk(node, depth=0, limit=40):
    """Every descendant, depth first (bounded: the tree of a file chooser is large)."""
    if node is None or depth > limit:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1, limit)


def role(node):
    return node.getRoleName()


def describe(node):
    return f"[{role(node)}] {node.name!r}"


def wait_for(find, what, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    check(False, f"timed out waiting for {what}")
    return None


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def window_named(app, name, roles):
    for child in app:
        if child is not None and child.name == name and role(child) in roles:
            return child
    return None


def find(node, predicate):
    for n in walk(node):
        if predicate(n):
            return n
    return None


def press(node):
    """Activates a button the way an assistive tool would: through its action."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate"):
            return action.doAction(i)
    return action.doAction(0)


def button(dialog, name):
    """The button labelled `name`. GTK 4.8 joins a button's own label and its child's text
    ("OK OK", and "_OK OK" for a stock mnemonic label), so those forms count too."""
    names = (name, f"{name} {name}", f"_{name} {name}")
    return find(dialog, lambda n: role(n) in ("push button", "button") and n.name in names)


def wait_closed(app, name):
    end = time.time() + 15
    while time.time() < end:
        if window_named(app, name, ("dialog", "alert", "file chooser", "filler")) is None:
            return True
        time.sleep(0.2)
    return check(False, f"{name} did not close")


def main():
    pid, binary, refused, signals = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    app = wait_for(lambda: app_of(pid), "the app on the accessibility bus")
    if app is None:
        return 1
    # GTK 4.8 names the application after the program; the window carries the product's name.
    print("application:", describe(app))

    # 1. The window and its menu bar.
    window = wait_for(lambda: window_named(app, "Quorvex", ("frame", "window")), "the window")
    if window is None:
        return 1
    menubar = find(window, lambda n: role(n) == "menu bar")
    if check(menubar is not None, "the window has a menu bar"):
        items = [(role(c), c.name) for c in menubar]
        print("menu bar:", items)
        expected = [(items[0][0] if items else "menu item", n)
                    for n in ("Quorvex", "File", "Edit", "View", "Window", "Help")]
        check(items == expected, f"menu bar items: {items}")
        check(all(r in ("menu item", "menu") for r, _ in items), f"menu bar item roles: {items}")
    web = find(window, lambda n: n.name == "WebKitWebView")
    print("web view:", describe(web) if web else None, "(its content is not bridged with GTK 4.8)")

    # 2. The message for a file that cannot be opened, from a second launch.
    subprocess.run([binary, refused], timeout=30, check=False)
    name = "Cannot open \u201c" + refused.rsplit("/", 1)[-1] + "\u201d"
    message = wait_for(lambda: window_named(app, name, ("alert", "dialog")), "the message")
    if message is not None:
        print("message:", describe(message))
        check(role(message) in ("alert", "dialog"), f"the message's role: {role(message)}")
        texts = [n.name for n in walk(message) if role(n) == "label"]
        check(name in texts, f"the message names the file: {texts}")
        check(any("only" in t and "PNG" in t for t in texts), f"the message says why: {texts}")
        ok = wait_for(lambda: button(message, "OK"), "the message's OK button", 10)
        if ok is not None:
            press(ok)
            wait_closed(app, name)

    # 3. The open dialog, then the save dialog, which the page asks for once told to.
    with open(signals + "/dialogs", "w") as go:
        go.write("go\n")
    # NOTE: GTK 4.8 exposes the file chooser that GtkFileChooserNative falls back to (no desktop
    # portal) with the role "filler", not "dialog"; its name and parts are right.
    chooser_roles = ("dialog", "file chooser", "filler")
    for title, action in (("Open File", "Open"), ("Save File", "Save")):
        dialog = wait_for(lambda: window_named(app, title, chooser_roles), title)
        if dialog is None:
            print("windows:", [describe(w) for w in app])
            break
        print(f"{title}:", describe(dialog))
        for n in walk(dialog):
            if role(n) in ("push button", "button", "text", "entry", "toggle button"):
                print("   ", describe(n))
        check(role(dialog) in chooser_roles, f"{title}'s role: {role(dialog)}")
        for label in ("Cancel", action):
            # The chooser fills itself in while it opens: give its parts a moment.
            wait_for(lambda: button(dialog, label), f"{title}'s {label} button", 10)
        if title == "Save File":
            focused = wait_for(
                lambda: find(dialog, lambda n: n.getState().contains(pyatspi.STATE_FOCUSED)),
                "a focused part of the save dialog", 10)
            if focused is not None:
                print("focused:", describe(focused))
                check(role(focused) in ("text", "entry"),
                      f"the save dialog's focus is on a text field, not {describe(focused)}")
                text = focused.queryText()
                value = text.getText(0, text.characterCount)
                check(value == "quor-overlay-1.png", f"the focused field holds the name: {value!r}")
        cancel = button(dialog, "Cancel")
        if cancel is not None:
            press(cancel)
            wait_closed(app, title)

    print("accessibility walk:", "passed" if not failures else f"{len(failures)} failed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
