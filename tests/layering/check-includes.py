#!/usr/bin/env python3
"""Checks that the folders of src/ include one another only one way.

Each rule names a folder and the include prefixes it must not use. A broken
rule prints the file, the line and the rule, and the check fails.
"""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
SHELL = ("lib/", "windows/", "splash_progress/", "deep_link/", "zoom/", "commands/", "network/", "config/")
NATIVE = ("<gtk/", "<gdk/", "<webkit2/", "<webkit/", "<libayatana", "<keybinder", "<libnotify/", "<X11/")
BACKENDS = ("platform/gtk/", "platform/memory/")
rules = [
    ("platform/", "the platform never includes the shell", [f'"{p}' for p in SHELL]),
    ("platform/", "GTK and WebKit only in the GTK backend", list(NATIVE)),
    ("platform/gate/", "the gate never includes a backend", [f'"{p}' for p in BACKENDS]),
    ("platform/page_ops/", "page operations never include a backend", [f'"{p}' for p in BACKENDS]),
    ("platform/base/", "the vocabulary includes nothing of the platform", ['"platform/']),
]
include = re.compile(r'^\s*#\s*include\s+([<"][^>"]+[>"])')
failures = 0
for path in sorted(src.rglob("*")):
    if path.suffix not in (".cpp", ".hpp", ".h"):
        continue
    rel = path.relative_to(src).as_posix()
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        m = include.match(line)
        if not m:
            continue
        target = m.group(1)
        for folder, why, banned in rules:
            if not rel.startswith(folder) or rel.startswith("platform/gtk/"):
                continue
            if folder == "platform/base/" and target.startswith('"platform/base/'):
                continue
            if any(target.startswith(b) for b in banned):
                print(f"{rel}:{number}: {target}: {why}")
                failures += 1
sys.exit(1 if failures else 0)
