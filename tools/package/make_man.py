#!/usr/bin/env python3
"""Writes the demo's gzipped man page from what the built binary says about
itself (--help and --version), so that the page follows the program.

usage: make_man.py DEMO_BINARY SECTION SUMMARY DESCRIPTION_FILE OUTPUT.gz

The usage text is read as: "usage: demo ..." and its indented continuation
lines (the synopsis); option lines, indented two spaces, whose text stands
after two or more spaces or on deeper-indented lines below; then prose, in
paragraphs separated by blank lines. A paragraph that opens with a short label
and a colon ("Exit codes: ...") becomes a section of its own.
"""

import gzip
import re
import subprocess
import sys

OPTION = re.compile(r"^ {1,3}(-\S.*?)(?: {2,}(\S.*))?$")
LABEL = re.compile(r"^([A-Z][a-z]*(?: [a-z]+){0,3}): (.*)$")
PLACEHOLDER = re.compile(r"(?<![-\w])([A-Z]+)(?!\w)")


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def with_placeholders(text):
    """Escapes text with its DIR, FILE and N in italics."""
    return PLACEHOLDER.sub(r"\\fI\1\\fR", escape(text))


def option_term(term):
    """'-s, -S' and '--data DIR': each spelling in bold, its argument in italics."""
    spellings = []
    for spelling in term.split(", "):
        flag, _, argument = spelling.partition(" ")
        spellings.append("\\fB" + escape(flag) + "\\fR" + (" " + with_placeholders(argument) if argument else ""))
    return ", ".join(spellings)


def parse(help_text):
    lines = [line.rstrip() for line in help_text.splitlines()]
    if not lines or not lines[0].startswith("usage: "):
        sys.exit("make_man: --help does not start with 'usage: '")
    synopsis = [lines[0][len("usage: "):]]
    rest = lines[1:]
    while rest and rest[0].startswith(" ") and rest[0].lstrip().startswith("["):
        synopsis.append(rest.pop(0).strip())
    options, prose = [], []
    in_paragraph = False
    for line in rest:
        if not line:
            in_paragraph = False
            continue
        option = OPTION.match(line)
        if option and not prose:
            options.append((option[1], [option[2]] if option[2] else []))
        elif line.startswith("    ") and options and not prose:
            options[-1][1].append(line.strip())
        elif in_paragraph:
            prose[-1].append(line)
        else:
            prose.append([line])
            in_paragraph = True
    if not options:
        sys.exit("make_man: no options found in --help")
    return " ".join(synopsis), options, [" ".join(paragraph) for paragraph in prose]


def page(program, section, version, summary, description, help_text):
    synopsis, options, prose = parse(help_text)
    name, _, arguments = synopsis.partition(" ")
    out = [
        ".\\\" Made from " + program + " --help by tools/package/make_man.py.",
        f'.TH {program.upper()} {section} "" "{escape(version)}"',
        ".SH NAME",
        f"{escape(program)} \\- {escape(summary)}",
        ".SH SYNOPSIS",
        ".B " + escape(name),
        with_placeholders(arguments),
        ".SH DESCRIPTION",
    ]
    for i, paragraph in enumerate(p for p in description.split("\n\n") if p.strip()):
        out += ([".PP"] if i else []) + [escape(" ".join(paragraph.split()))]
    out.append(".SH OPTIONS")
    for term, text in options:
        out += [".TP", option_term(term), escape(" ".join(text))]
    for paragraph in prose:
        label = LABEL.match(paragraph)
        if label:
            body = label[2]
            out += [".SH " + label[1].upper(), escape(body[:1].upper() + body[1:])]
        else:
            out += [".PP", escape(paragraph)]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 6:
        sys.exit("usage: make_man.py DEMO_BINARY SECTION SUMMARY DESCRIPTION_FILE OUTPUT.gz")
    binary, section, summary, description_file, output = sys.argv[1:]
    with open(description_file, encoding="utf-8") as f:
        description = f.read()

    def ask(option):
        return subprocess.run([binary, option], check=True, capture_output=True, text=True).stdout

    version = ask("--version").strip()
    program = version.split(" ")[0]
    text = page(program, section, version, summary, description, ask("--help"))
    # mtime 0: the same page makes the same bytes, whenever it is built.
    with open(output, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as z:
        z.write(text.encode())


if __name__ == "__main__":
    main()
