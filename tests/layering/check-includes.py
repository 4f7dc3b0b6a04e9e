#!/usr/bin/env python3
"""Checks that the folders of src/ include one another only as ALLOWED says.

ALLOWED names every folder of the platform (src/platform) and what its files
may include of the platform: whole folders ("base/") or single headers
("core/backend.hpp"). A folder always includes its own files. A quoted
include that is not of the platform is the shell's or a generated header:
only the generated headers named in the folder's row are allowed, so the
platform never includes the shell. The system headers of GTK, WebKit and
the desktop libraries are included only where the row says so, and never in
the shell. A folder of the platform without a row fails the check too, as
does every broken rule: each prints the file, the line and why.
"""
import pathlib
import re
import sys

# folder of src/platform: (what of the platform it may include,
#                          generated headers it may include, native headers)
ALLOWED = {
    "base/": ((), (), False),
    "url/": (("base/",), (), False),
    "os/": (("base/", "url/"), (), False),
    "net/": (("base/", "url/", "os/"), (), False),
    "gate/": (("base/", "url/"), (), False),
    "core/": (("base/", "url/", "os/", "net/", "gate/", "menus/", "page_ops/"), (), False),
    "menus/": (("base/", "core/"), (), False),
    "page_ops/": (("base/", "gate/", "core/"), (), False),
    "plugins/": (("base/", "url/", "os/", "net/", "gate/", "core/", "menus/", "page_ops/"),
                 ("plugin_script_texts.hpp",), False),
    "gtk/": (("base/", "core/backend.hpp", "core/app.hpp", "core/error_page.hpp", "url/url.hpp",
              "gate/quoted_text.hpp", "os/heap_arenas.hpp", "os/exit_signal_watch.hpp"), (), True),
    "memory/": (("base/", "core/backend.hpp", "core/error_page.hpp"), (), False),
}
# Folders of the platform that hold no C++ (the page API's scripts).
NOT_CODE = {"page-api/"}
NATIVE = ("gtk/", "gdk/", "webkit2/", "webkit/", "libayatana", "keybinder", "X11/")
CODE = (".cpp", ".hpp", ".h")

include = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')


def broken(rel, target, quoted):
    """Why the include breaks a rule, or None."""
    if not quoted:
        if not target.startswith(NATIVE):
            return None
        if rel.startswith("platform/"):
            folder = rel.split("/")[1] + "/"
            if ALLOWED.get(folder, ((), (), False))[2]:
                return None
        return "GTK, WebKit and the desktop libraries only in the GTK backend"
    if not rel.startswith("platform/"):
        return None
    folder = rel.split("/")[1] + "/"
    if folder not in ALLOWED:
        return "not in a folder with a row in the table of allowed includes"
    uses, generated, _ = ALLOWED[folder]
    if not target.startswith("platform/"):
        return None if target in generated else f"{folder} never includes the shell"
    wanted = target[len("platform/"):]
    if wanted.startswith(folder) or any(wanted == u or (u.endswith("/") and wanted.startswith(u)) for u in uses):
        return None
    return f"{folder} uses only {', '.join(uses) or 'its own files'}"


def main():
    src = pathlib.Path(sys.argv[1])
    failures = 0
    for folder in sorted(p.name + "/" for p in (src / "platform").iterdir() if p.is_dir()):
        if folder not in ALLOWED and folder not in NOT_CODE:
            print(f"platform/{folder}: no row in the table of allowed includes")
            failures += 1
    for path in sorted(src.rglob("*")):
        if path.suffix not in CODE:
            continue
        rel = path.relative_to(src).as_posix()
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = include.match(line)
            if not m:
                continue
            why = broken(rel, m.group(2), m.group(1) == '"')
            if why:
                print(f"{rel}:{number}: {m.group(2)}: {why}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
