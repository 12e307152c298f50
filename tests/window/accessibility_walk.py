#!/usr/bin/python3
"""Walks the accessible tree of the running app over AT-SPI, as a screen reader sees it: the
window and its menu bar; the page (its drop zone, each caption's text field and position slider
with its value, the remove and add buttons, "Export PNG"), and the keyboard's way along them with
Tab; the message for a file that cannot be opened; GTK's open and save dialogs (with the save
dialog's name field focused); an export from the page's button, which is busy while its save
dialog is up, and the notice after it; the offer to restore the unsaved work of a run that
ended without saving it (at start-up); the File and Help menus' items; the Keyboard Shortcuts
window; and the question before a window with unsaved work closes. Run by accessibility.sh, which starts the accessibility
bus and the app (an E2E run of accessibility_scenario.js).

Debian's /usr/bin/python3 with pyatspi. The page is on the bus only where WebKit can plug it in:
with GTK 3 (through ATK), and with GTK 4 from 4.14 on. Without it (GTK 4.8 here) the web view
is an empty filler: the walk says so and checks the native parts only.

    accessibility_walk.py APP_PID QUORVEX_BINARY FILE_IT_CANNOT_OPEN SIGNAL_FOLDER PAGE EXPORT_TO
PAGE is "page" when the page must be on the bus, anything else when not; EXPORT_TO is the path
the export is saved as.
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


def states(node):
    return node.getState()


def focused_in(node):
    """The focused part below `node` (the document itself counts as focused with its view)."""
    return find(node, lambda n: n != node and states(n).contains(pyatspi.STATE_FOCUSED))


def text_of(node):
    """The node's own text, where it has the Text interface."""
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def give_keyboard(pid, title, pattern=None):
    """Gives the keyboard to the app's window titled `title` (or whose title matches the regular
    expression `pattern`): no window manager does it here."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                            "--name", pattern or f"^{title}$"], capture_output=True,
                           text=True).stdout.split()
    if found:
        subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], check=False,
                       stderr=subprocess.DEVNULL)


def key(pid, keys):
    """Presses keys in the app's main window (its title ends in the product's name, after the
    project's name and the unsaved mark once there is unsaved work)."""
    give_keyboard(pid, "Quorvex", "Quorvex$")
    subprocess.run(["xdotool", "key", "--delay", "80", *keys], check=False,
                   stderr=subprocess.DEVNULL)


MENU_ROLES = ("menu item", "menu", "check menu item", "radio menu item")


def menu_items(app, menubar, title):
    """The item texts of one submenu of the menu bar. GTK 3 keeps them on the bus while the menu
    is closed; GTK 4 only while its popover is open, so the walk opens it with a click (keys do
    not move in a GTK 4 popover menu here) and closes it with Escape."""
    menu = find(menubar, lambda n: n.name == title and role(n) in ("menu", "menu item"))
    if menu is None:
        return []
    items = [n.name for n in walk(menu) if n != menu and n.name and role(n) in MENU_ROLES]
    if items:
        return items
    x, y, w, h = menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"],
                   check=False, stderr=subprocess.DEVNULL)
    # The open menu is a popover that GTK 4.8 puts beside the menu bar's items while it lives.
    def opened():
        popover = find(menubar, lambda n: n.name == "GtkPopoverMenu")
        found = [n.name for n in walk(popover) if n != popover and n.name and role(n) in MENU_ROLES]
        return found or None

    items = wait_for(opened, f"the {title} menu open", 10) or []
    subprocess.run(["xdotool", "key", "Escape"], check=False, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return items


def restore_offer(app):
    """The offer of work an earlier run left unsaved (accessibility.sh leaves such a file)."""
    offer = wait_for(lambda: window_named(app, "Restore unsaved work?", ("alert", "dialog")),
                     "the restore offer")
    if offer is None:
        print("windows:", [describe(w) for w in app])
        return
    print("restore offer:", describe(offer))
    texts = [n.name for n in walk(offer) if role(n) == "label"]
    check(any("did not close properly" in t for t in texts), f"the offer says why: {texts}")
    discard = wait_for(lambda: button(offer, "Discard"), "the offer's Discard button", 10)
    check(button(offer, "Restore") is not None, "the offer has a Restore button")
    if discard is not None:
        press(discard)
        wait_closed(app, "Restore unsaved work?")


def menus_and_shortcuts(app, pid, menubar):
    """File and Help hold what users reach for; Help's shortcuts window lists the keys."""
    files = menu_items(app, menubar, "File")
    print("File menu:", files)
    for item in ("Open…", "Open Recent", "Save", "Save As…", "Export PNG…",
                 "Export Video with Captions…", "Close Window", "Quit"):
        check(item in files, f"the File menu has {item!r}: {files}")
    helps = menu_items(app, menubar, "Help")
    print("Help menu:", helps)
    check(helps == ["Keyboard Shortcuts", "About Quorvex"], f"the Help menu's items: {helps}")
    key(pid, ["ctrl+question"])
    shortcuts = wait_for(lambda: window_named(app, "Keyboard Shortcuts",
                                              ("frame", "window", "dialog")), "the shortcuts window")
    if shortcuts is None:
        print("windows:", [describe(w) for w in app])
        return
    print("shortcuts window:", describe(shortcuts))
    # Only what is shown counts: GTK 3 keeps hidden parts on the bus too.
    labels = [n.name for n in walk(shortcuts) if role(n) == "label" and n.name and
              states(n).contains(pyatspi.STATE_VISIBLE)]
    for title in ("Open…", "Save", "Save As…", "Export PNG…", "Undo", "Redo", "Quit",
                  "Keyboard Shortcuts"):
        check(title in labels, f"the shortcuts window lists {title!r}: {labels}")
    give_keyboard(pid, "Keyboard Shortcuts")
    subprocess.run(["xdotool", "key", "Escape"], check=False, stderr=subprocess.DEVNULL)
    end = time.time() + 15
    while time.time() < end and window_named(app, "Keyboard Shortcuts",
                                             ("frame", "window", "dialog")) is not None:
        time.sleep(0.2)
    check(window_named(app, "Keyboard Shortcuts", ("frame", "window", "dialog")) is None,
          "Escape closes the shortcuts window")


def close_question(app, pid, signals):
    """Unsaved work (the scenario edits a caption when asked): Ctrl+W asks first; Cancel keeps
    the window."""
    with open(signals + "/edit", "w") as go:
        go.write("go\n")
    title = "Untitled \u2022 Quorvex"
    window = wait_for(lambda: window_named(app, title, ("frame", "window")), f"the title {title!r}")
    if window is None:
        return
    give_keyboard(pid, title)
    subprocess.run(["xdotool", "key", "ctrl+w"], check=False, stderr=subprocess.DEVNULL)
    name = "Save changes to \u201cUntitled\u201d?"
    question = wait_for(lambda: window_named(app, name, ("alert", "dialog")), "the close question")
    if question is None:
        print("windows:", [describe(w) for w in app])
        return
    print("close question:", describe(question))
    texts = [n.name for n in walk(question) if role(n) == "label"]
    check(name in texts, f"the question names the project: {texts}")
    for label in ("Don't Save", "Cancel", "Save"):
        check(wait_for(lambda: button(question, label), f"the question's {label} button", 10)
              is not None, f"the question has {label!r}")
    cancel = button(question, "Cancel")
    if cancel is not None:
        press(cancel)
        wait_closed(app, name)
    time.sleep(1)
    check(window_named(app, title, ("frame", "window")) is not None, "Cancel keeps the window")


def page_parts(window, pid):
    """The page's controls, their names, roles and values, and Tab's way along them."""
    doc = wait_for(lambda: find(window, lambda n: role(n) == "document web"), "the page's document")
    if doc is None:
        return None
    print("page:", describe(doc))

    def control(name, roles=("push button", "button")):
        return wait_for(lambda: find(doc, lambda n: n.name == name and role(n) in roles),
                        f"[{roles[0]}] {name!r}", 10)

    zone = wait_for(lambda: find(doc, lambda n: role(n) in ("push button", "button") and
                                 "Drop image or video here" in n.name), "the drop zone", 10)
    if zone is not None:
        print("drop zone:", describe(zone))
        check(states(zone).contains(pyatspi.STATE_FOCUSABLE), "the drop zone takes the focus")
    add = control("+ Add Text")
    export = control("Export PNG")
    if add is None or export is None or zone is None:
        return doc
    check(states(export).contains(pyatspi.STATE_ENABLED), "Export PNG is enabled at rest")
    press(add)
    for number in (1, 2):
        field = control(f"Caption {number} text", ("entry", "text"))
        slider = control(f"Caption {number} position", ("slider",))
        if field is not None:
            print("text field:", describe(field))
        if slider is not None:
            value = slider.queryValue()
            print("slider:", describe(slider), "value", value.currentValue,
                  f"in {value.minimumValue}..{value.maximumValue}")
            check(value.minimumValue <= value.currentValue <= value.maximumValue and
                  value.maximumValue > value.minimumValue, f"caption {number}'s slider value")
    check(find(doc, lambda n: n.name == "Remove caption 1") is None,
          "the first caption has no remove button")
    remove = control("Remove caption 2")

    # Tab from the drop zone along every control, in the order they are seen.
    order = ["Caption 1 text", "Caption 1 position", "Caption 1 style", "Remove caption 2",
             "Caption 2 text", "Caption 2 position", "Caption 2 style", "+ Add Text", "Export PNG"]
    zone.queryComponent().grabFocus()
    if not wait_for(lambda: focused_in(doc) is not None or None, "the focus on the drop zone", 10):
        return doc
    start = focused_in(doc)
    check("Drop image or video here" in start.name, f"the drop zone has the focus: {describe(start)}")
    seen = []
    for expected in order:
        key(pid, ["Tab"])
        now = wait_for(lambda: (lambda f: f if f is not None and f.name == expected else None)(
            focused_in(doc)), f"Tab to {expected!r}", 5)
        seen.append(describe(now) if now is not None else describe(focused_in(doc) or doc))
        if now is None:
            break
    print("Tab order:", seen)
    # A caption's style section: opened by its button, its controls each with their name.
    styling = control("Caption 1 style")
    if styling is not None:
        press(styling)
        names = ["Preset", "Text size", "Text colour", "Bar colour", "Bar opacity", "Outline",
                 "Outline colour", "Shadow", "Bold", "Alignment", "Font", "Apply to all captions"]
        shown = wait_for(lambda: [find(doc, lambda n, name=name: n.name == name) for name in names]
                         if all(find(doc, lambda n, name=name: n.name == name) for name in names)
                         else None, "the style section's controls", 10)
        if shown:
            print("style section:", [describe(n) for n in shown])
            group = find(doc, lambda n: n.name == "Caption 1 style" and role(n) != "push button")
            check(group is not None, "the style section is a group named after its caption")
        press(styling)
    if remove is not None:
        press(remove)
        wait_for(lambda: find(doc, lambda n: n.name == "Caption 2 text") is None or None,
                 "caption 2 to go", 10)
    return doc


def export_from_page(app, pid, doc, target):
    """Export PNG: the button is busy while its save dialog is up; the notice follows."""
    export = find(doc, lambda n: n.name == "Export PNG" and role(n) in ("push button", "button"))
    if not check(export is not None, "Export PNG is there for the export"):
        return
    press(export)
    dialog = wait_for(lambda: window_named(app, "Save File", ("dialog", "file chooser", "filler")),
                      "the export's save dialog")
    busy = wait_for(lambda: find(doc, lambda n: n.name == "Exporting..." and
                                 role(n) in ("push button", "button")), "the busy button", 10)
    if busy is not None:
        print("while saving:", describe(busy))
        check(not states(busy).contains(pyatspi.STATE_ENABLED),
              "the busy button cannot be pressed again")
    if dialog is None:
        return
    give_keyboard(pid, "Save File")
    field = wait_for(lambda: find(dialog, lambda n: states(n).contains(pyatspi.STATE_FOCUSED) and
                                  role(n) in ("text", "entry")), "the save dialog's name field", 10)
    if field is None:
        return
    field.queryEditableText().setTextContents(target)
    save = wait_for(lambda: button(dialog, "Save"), "the save dialog's Save button", 10)
    if save is None:
        return
    press(save)
    wait_closed(app, "Save File")
    notice = wait_for(lambda: find(doc, lambda n: role(n) in ("status bar", "status") or
                                   "Export complete" in (n.name + text_of(n)) and
                                   role(n) != "document web"), "the export's notice", 20)
    if notice is not None:
        texts = [n.name + " " + text_of(n) for n in walk(notice)]
        print("notice:", describe(notice), texts)
        # (The page shows its title in capitals, through CSS: the text itself is as written.)
        check(any("export complete" in t.lower() for t in texts), f"the notice says so: {texts}")
        name = target.rsplit("/", 1)[-1]
        check(any(name in t for t in texts), f"the notice names the file: {texts}")
    wait_for(lambda: find(doc, lambda n: n.name == "Export PNG" and
                          states(n).contains(pyatspi.STATE_ENABLED)), "Export PNG back at rest", 10)


def main():
    pid, binary, refused, signals = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    page_expected = sys.argv[5] == "page"
    export_to = sys.argv[6]
    app = wait_for(lambda: app_of(pid), "the app on the accessibility bus")
    if app is None:
        return 1
    # GTK 4.8 names the application after the program; the window carries the product's name.
    print("application:", describe(app))

    # 0. The offer to restore what a run left unsaved.
    restore_offer(app)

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
    doc = None
    if not page_expected:
        web = find(window, lambda n: n.name == "WebKitWebView")
        print("web view:", describe(web) if web else None)
        print("page: SKIPPED: this GTK does not bridge the web view's content to AT-SPI "
              "(GTK 4 before 4.14); only the native parts are checked")
        check(find(window, lambda n: role(n) == "document web") is None,
              "no page on the bus where none was expected: the walk's expectation is out of date")

    # 2. The message for a file that cannot be opened, from a second launch.
    subprocess.run([binary, refused], timeout=30, check=False)
    name = "Cannot open \u201c" + refused.rsplit("/", 1)[-1] + "\u201d"
    message = wait_for(lambda: window_named(app, name, ("alert", "dialog")), "the message")
    if message is None:
        print("windows:", [describe(w) for w in app])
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
            give_keyboard(pid, title)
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

    # 4. The page's parts and Tab's way along them, then an export from the page's own button,
    #    with its save dialog and its notice.
    if page_expected:
        doc = page_parts(window, pid)
    if doc is not None:
        export_from_page(app, pid, doc, export_to)

    # 5. The File and Help menus, the shortcuts window, and the question before closing.
    if menubar is not None:
        menus_and_shortcuts(app, pid, menubar)
    close_question(app, pid, signals)
    with open(signals + "/walked", "w") as go:
        go.write("done\n")

    print("accessibility walk:", "passed" if not failures else f"{len(failures)} failed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
