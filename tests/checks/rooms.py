#!/usr/bin/env python3
"""The include rules of the source tree.

1. No circle of includes runs across folders: a file and its .h/.cpp pair are
   one node, and a cycle among nodes of different folders is a fault.
2. Each outside library is included only in the rooms allowed to use it.

Prints every breach and exits 1; exits 0 when the tree keeps the rules.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDERS = ["platform", "demo", "gfx", "sound"]

# Header prefix -> the folders (or single files) that may include it.
LIBRARIES = {
    "SDL": ["platform/sdl", "platform/screen/window", "platform/audio/sdl"],
    "termios.h": ["platform/console"],
    "iconv.h": ["platform/console"],
    "png.h": ["platform/capture"],
    "libav": ["platform/capture"],
    "libsw": ["platform/capture"],
    "libopenmpt": ["sound/engine_openmpt.cpp"],
    "emscripten": [
        "platform/machine/web_backend.cpp",
        "platform/console/web_console.cpp",
        "platform/screen/canvas",
        "platform/time/browser_real_time.cpp",
        "platform/audio/web",
    ],
}

INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^">]+)[">]')


def sources():
    for folder in FOLDERS:
        for directory, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if name.endswith((".h", ".cpp", ".c")):
                    yield os.path.relpath(os.path.join(directory, name), ROOT)


def main():
    graph = {}
    breaches = []
    for path in sources():
        node = os.path.splitext(path)[0]
        edges = graph.setdefault(node, set())
        with open(os.path.join(ROOT, path), encoding="utf-8") as text:
            for line in text:
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, header = match.groups()
                if kind == '"':
                    target = os.path.splitext(header)[0]
                    if target != node:
                        edges.add(target)
                    continue
                for prefix, allowed in LIBRARIES.items():
                    if header.startswith(prefix) and not any(
                        path == room or path.startswith(room + "/") for room in allowed
                    ):
                        breaches.append(f"{path}: <{header}> belongs in {', '.join(allowed)}")

    # Tarjan's strongly connected components, iteratively.
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in graph:
                    continue
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(component)
    for component in components:
        if len({os.path.dirname(member) for member in component}) > 1:
            breaches.append("include circle across folders: " + " -> ".join(sorted(component)))

    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
