#!/usr/bin/python3
# Reads tarvelo's message box the way assistive technology does (AT-SPI):
#   read_box.py start          starts the accessibility registry and exits
#   read_box.py TITLE [PART]   waits (at most 60 s) for the box (or window) of that title
#                              (whose texts hold PART, when given) and prints "title: ...", then "text: ..." for
#                              each label and "button: ..." for each button.
import sys
import time

import pyatspi


def find_box(title, part):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != "tarvelo":
            continue
        for j in range(app.childCount):
            window = app.getChildAtIndex(j)
            if window is not None and window.name == title and window.getRoleName() in ("alert", "dialog", "frame", "window"):
                texts, buttons = [], []
                collect(window, texts, buttons)
                if any(part in text for text in texts):
                    return window, texts, buttons
    return None


def collect(node, texts, buttons):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        role = child.getRoleName()
        if role == "label" and child.name:
            texts.append(child.name)
        elif role == "push button":
            buttons.append(child.name)
        collect(child, texts, buttons)


def main():
    if sys.argv[1] == "start":
        pyatspi.Registry.getDesktop(0)
        return 0
    title = sys.argv[1]
    part = sys.argv[2] if len(sys.argv) > 2 else ""
    deadline = time.monotonic() + 60
    found = find_box(title, part)
    while found is None:
        if time.monotonic() > deadline:
            return 1
        time.sleep(0.2)
        found = find_box(title, part)
    box, texts, buttons = found
    print("title: " + box.name)
    for text in texts:
        print("text: " + text)
    for button in buttons:
        print("button: " + button)
    return 0


sys.exit(main())
