#!/usr/bin/env python3
"""Checks docs/api.md, the reference for the library's Java callers, against the library.

  - Coverage: one entry, a "### " heading under the "## " heading of its class, for each native
    method, none twice, and none for a method that doesn't exist. The methods are the export
    list's, as scripts/gen-exports reads it from the javac -h headers. An entry's heading is the
    method's name; an overloaded method's entries add its Java argument types:
    getNumCompressedBytesN() and getNumCompressedBytesN(byte[]).
  - Quoted texts: every code span that is a text in double quotes, `"like this"`, is one of the
    string literals of the library's sources (comments aside), exactly as it stands there,
    escapes such as \\n and formats such as %s included. `""`, Java's empty string, is no text.

It guards the doc's coverage, not its prose.
Usage: check_api_doc.py --doc docs/api.md --headers BUILD/java/jni --sources src
"""
import argparse
import importlib.machinery
import importlib.util
import pathlib
import re
import sys

JAVA_TYPES = {"Z": "boolean", "B": "byte", "C": "char", "S": "short", "I": "int", "J": "long", "F": "float",
              "D": "double"}


def load_gen_exports():
    path = pathlib.Path(__file__).resolve().parent.parent / "scripts" / "gen-exports"
    loader = importlib.machinery.SourceFileLoader("gen_exports", str(path))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("gen_exports", loader))
    loader.exec_module(module)
    return module


def java_arguments(signature):
    """"([BI)I" -> "byte[], int"; object types by their simple name."""
    words = []
    for token in re.findall(r"\[*(?:L[^;]+;|[ZBCSIJFD])", signature[1:signature.index(")")]):
        base = token.lstrip("[")
        word = JAVA_TYPES.get(base) or base[1:-1].rsplit("/", 1)[-1]
        words.append(word + "[]" * (len(token) - len(base)))
    return ", ".join(words)


def expected_entries(gen, headers):
    """{(class, heading)} of every native in the javac -h headers, read as gen-exports reads them."""
    entries = set()
    for header in sorted(pathlib.Path(headers).glob("*.h")):
        for cls, method, signature, name in gen.natives(header):
            short = "Java_%s_%s" % (cls, method)
            heading = method if name == short else "%s(%s)" % (method, java_arguments(signature))
            entries.add((cls.rsplit("_", 1)[-1], heading))
    return entries


def doc_entries(text, classes):
    """[(class, heading, line)] of the doc's "### " headings under the "## " heading of a class."""
    entries, current = [], None
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("## "):
            title = line[3:].replace("`", "").strip()
            current = title if title in classes else None
        elif line.startswith("### ") and current:
            entries.append((current, line[4:].replace("`", "").strip(), number))
    return entries


def string_literals(sources):
    """The contents of every string literal of the .cpp and .h files below sources, as written."""
    token = re.compile(r'//[^\n]*|/\*.*?\*/|\'(?:[^\'\\\n]|\\.)*\'|"((?:[^"\\\n]|\\.)*)"', re.S)
    found = set()
    for path in sorted(pathlib.Path(sources).rglob("*")):
        if path.suffix in (".cpp", ".h"):
            for m in token.finditer(path.read_text(encoding="utf-8")):
                if m.group(1) is not None:
                    found.add(m.group(1))
    return found


def quoted_texts(text):
    """[(text, line)] of the code spans that hold one text in double quotes."""
    quoted = []
    for number, line in enumerate(text.splitlines(), 1):
        for span in re.findall(r"`([^`]+)`", line):
            if len(span) > 2 and span[0] == '"' and span[-1] == '"':
                quoted.append((span[1:-1], number))
    return quoted


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--doc", required=True)
    ap.add_argument("--headers", required=True, help="the folder of the javac -h headers")
    ap.add_argument("--sources", required=True, help="the library's sources (src/)")
    a = ap.parse_args()

    gen = load_gen_exports()
    try:
        expected = expected_entries(gen, a.headers)
    except gen.GenError as e:
        print("FAIL: " + str(e))
        return 1
    if not expected:
        print("FAIL: no natives in the headers of %s" % a.headers)
        return 1
    text = pathlib.Path(a.doc).read_text(encoding="utf-8")
    failures = []

    seen = {}
    for cls, heading, number in doc_entries(text, {cls for cls, _ in expected}):
        key = (cls, heading)
        if key not in expected:
            failures.append("line %d: an entry for %s.%s, which is no native method" % (number, cls, heading))
        elif key in seen:
            failures.append("line %d: a second entry for %s.%s (the first at line %d)"
                            % (number, cls, heading, seen[key]))
        seen.setdefault(key, number)
    for cls, heading in sorted(expected - set(seen)):
        failures.append("no entry for %s.%s" % (cls, heading))

    literals = string_literals(a.sources)
    quoted = quoted_texts(text)
    for quote, number in quoted:
        if quote not in literals:
            failures.append('line %d: "%s" is none of the library\'s own texts' % (number, quote))

    print("%s: %d of %d natives with an entry, %d texts quoted as the library's own"
          % (a.doc, len(set(seen) & expected), len(expected), len(quoted)))
    if failures:
        print("\n".join("FAIL: " + f for f in failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
