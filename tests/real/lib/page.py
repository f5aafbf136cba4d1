#!/usr/bin/env python3
"""Reads the client's pages from outside, the way a screen reader does: through the
accessibility bus (AT-SPI), which WebKit fills with the page's elements, their ids, texts,
checked states and screen positions. The tests use it to find where to click and to check
what the candidate sees; they never touch the page's script.

    page.py docs                       titles of the shown documents, newest last
    page.py [--doc TITLE] dump         every element: id, role, checked, showing, box, name, text
    page.py [--doc TITLE] text         the document's texts, one a line
    page.py [--doc TITLE] center ID [N]  screen centre "X Y" of the Nth element with that id
    page.py [--doc TITLE] checked ID...  "1" or "0" for each id (missing ids print "-")
    page.py [--doc TITLE] shown TEXT   exit 0 when an element with that text is on screen
    page.py [--doc TITLE] count ROLE   number of elements of that role ("article", "list item")
    page.py wait TITLE [SECONDS]       waits until the newest shown document has that title
    page.py review                     result review: per question "X Y CHOSEN", the centre of its
                                       commentary button and the letters marked as chosen ("-": none)

Without --doc the newest shown document is read (an open dialog's page before the frame's).
"""
import signal
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def documents():
    """Shown documents of the client, in window order (the frame first, dialogs after)."""
    found = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or (app.get_name() or "") != "tarnwell":
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            try:
                if window is None or not window.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
            except gi.repository.GLib.Error:
                continue
            stack = [window]
            while stack:
                node = stack.pop()
                # A child can go between the count and the fetch (a page process lost, a
                # view taken out of its window): it is simply not there any more.
                if node is None:
                    continue
                try:
                    if node.get_role() == Atspi.Role.DOCUMENT_WEB:
                        found.append(node)
                        continue
                    stack.extend(node.get_child_at_index(k) for k in range(node.get_child_count()))
                except gi.repository.GLib.Error:
                    continue
    return [d for d in found if d is not None]


def pick(title):
    docs = documents()
    if title is not None:
        docs = [d for d in docs if (d.get_name() or "") == title]
    return docs[-1] if docs else None


def elements(doc):
    """Depth-first, in page order: (id, node)."""
    out = []

    def walk(node, depth):
        if node is None or depth > 60:
            return
        try:
            attrs = node.get_attributes() or {}
            out.append((attrs.get("id", ""), node))
            for k in range(node.get_child_count()):
                walk(node.get_child_at_index(k), depth + 1)
        except gi.repository.GLib.Error:
            return

    walk(doc, 0)
    return out


def text_of(node):
    iface = node.get_text_iface()
    if not iface:
        return ""
    return (iface.get_text(0, iface.get_character_count()) or "").replace("\ufffc", "").replace("\u00a0", " ").strip()


def box(node):
    if not node.get_component_iface():
        return None
    ext = node.get_extents(Atspi.CoordType.SCREEN)
    return ext.x, ext.y, ext.width, ext.height


def main(argv):
    title = None
    if len(argv) > 2 and argv[1] == "--doc":
        title = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1]
    if command == "docs":
        for doc in documents():
            print(doc.get_name() or "")
        return 0
    if command == "wait":
        deadline = time.monotonic() + (float(argv[3]) if len(argv) > 3 else 20)
        while time.monotonic() < deadline:
            try:
                doc = pick(None)
                if doc is not None and (doc.get_name() or "") == argv[2]:
                    return 0
            except gi.repository.GLib.Error:
                pass  # a window or page that went while it was read: read again
            time.sleep(0.1)
        docs = [d.get_name() for d in documents()]
        print(f"page.py: no document '{argv[2]}' (shown: {docs})", file=sys.stderr)
        return 1
    doc = pick(title)
    if doc is None:
        print("page.py: no document shown" + (f" titled '{title}'" if title else ""), file=sys.stderr)
        return 1
    if command == "dump":
        for ident, node in elements(doc):
            states = node.get_state_set()
            flags = ("C" if states.contains(Atspi.StateType.CHECKED) else "-") + \
                    ("S" if states.contains(Atspi.StateType.SHOWING) else "-")
            print("|".join([ident, node.get_role_name(), flags, str(box(node)),
                            node.get_name() or "", text_of(node)]))
        return 0
    if command == "text":
        for _, node in elements(doc):
            text = text_of(node)
            if text:
                print(text)
        return 0
    if command == "center":
        wanted = int(argv[3]) if len(argv) > 3 else 0
        matches = [node for ident, node in elements(doc) if ident == argv[2]]
        if len(matches) <= wanted:
            print(f"page.py: no element '{argv[2]}' #{wanted} in '{doc.get_name()}'", file=sys.stderr)
            return 1
        x, y, w, h = box(matches[wanted])
        print(x + w // 2, y + h // 2)
        return 0
    if command == "shown":
        return 0 if any(text_of(node) == argv[2] and
                        node.get_state_set().contains(Atspi.StateType.SHOWING)
                        for _, node in elements(doc)) else 1
    if command == "count":
        print(sum(1 for _, node in elements(doc) if node.get_role_name() == argv[2]))
        return 0
    if command == "review":
        rows = []
        for ident, node in elements(doc):
            if ident == "viewCommentary":
                x, y, w, h = box(node)
                rows.append([x + w // 2, y + h // 2, ""])
            elif rows and node.get_role() == Atspi.Role.LIST_ITEM:
                name = node.get_name() or ""
                letter = next((t[0] for t in name.split() if len(t) >= 2 and t[1] == "."), "")
                if "已选" in name:
                    rows[-1][2] += letter
        for x, y, chosen in rows:
            print(x, y, chosen or "-")
        return 0
    if command == "checked":
        nodes = {}
        for ident, node in elements(doc):
            nodes.setdefault(ident, node)
        print(" ".join(
            "-" if ident not in nodes else
            ("1" if nodes[ident].get_state_set().contains(Atspi.StateType.CHECKED) else "0")
            for ident in argv[2:]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops early (grep -q)
    sys.exit(main(sys.argv))
