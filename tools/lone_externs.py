#!/usr/bin/env python3
"""Lists the variables that the program's headers declare `extern` and how
far they reach: the file that defines each one, and every other file (program
or test) that names it. A variable named by no file other than its own
.cpp could be local to that file; one named by no file at all could go.

    tools/lone_externs.py            # summary counts and the lone ones
    tools/lone_externs.py --all      # every variable with its users
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = ["core", "platform", "render", "shell", "net", "script"]
TESTS = ["tests", "fuzz", "bench", "tools"]

DECL = re.compile(r"^\s*extern\s+(?!\"C\")([^;(]*?)\b(\w+)\s*(\[[^;]*\])?\s*(?:;|=)")


def declarator_names(line):
    """Every name of a declaration of one or several ("extern int a, b;")."""
    body = line.split("//")[0].split(";")[0]
    names = []
    for part in body.split(","):
        part = re.sub(r"\[[^\]]*\]", "", part.split("=")[0]).strip()
        m = re.search(r"(\w+)\s*$", part)
        if m:
            names.append(m.group(1))
    return names


def files(folders, suffixes):
    for folder in folders:
        for base, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if name.endswith(suffixes):
                    yield os.path.relpath(os.path.join(base, name), ROOT)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def main():
    texts = {}
    for path in list(files(PROGRAM, (".h", ".cpp"))) + list(files(TESTS, (".h", ".cpp"))):
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            texts[path] = strip_comments(f.read())
    declared = {}   # name -> header
    for path in files(PROGRAM, (".h",)):
        for line in texts[path].split("\n"):
            m = DECL.match(line)
            if m and "(" not in m.group(1):
                for name in declarator_names(line):
                    declared.setdefault(name, path)
    rows = []
    for name, header in sorted(declared.items()):
        word = re.compile(r"\b%s\b" % re.escape(name))
        users = [p for p, t in texts.items() if p != header and word.search(t)]
        definer = None
        define = re.compile(r"^(?!\s*extern)[^\n;()]*\b%s\b\s*(\[[^\n]*\])?\s*(=|;|\{)" % re.escape(name), re.M)
        for p in users:
            if p.endswith(".cpp") and p.split("/")[0] in PROGRAM and define.search(texts[p]):
                definer = p
                break
        others = [p for p in users if p != definer]
        uses = len(word.findall(texts[definer])) if definer else 0
        rows.append((name, header, definer, others, uses))
    unused = [r for r in rows if not r[3]]
    tests_only = [r for r in rows if r[3] and all(p.split("/")[0] in TESTS for p in r[3])]
    shared = [r for r in rows if any(p.split("/")[0] not in TESTS for p in r[3])]
    idle = [r for r in unused if r[4] <= 1]
    print("extern variables in headers: %d" % len(rows))
    print("  named by no file but their own .cpp: %d" % len(unused))
    print("    of which named nowhere but where they are defined: %d" % len(idle))
    print("  named only by tests (and fuzz, bench, tools) besides their own .cpp: %d" % len(tests_only))
    print("  named by other program files: %d" % len(shared))
    show = rows if "--all" in sys.argv else unused + tests_only
    for name, header, definer, others, uses in show:
        print("%-36s %-28s %-30s %2d %s" % (name, header, definer or "-", uses, " ".join(others)))


if __name__ == "__main__":
    main()
