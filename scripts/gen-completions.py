#!/usr/bin/env python3
"""Writes the zsh or fish completion of one program from that program's own --help.

    gen-completions.py zsh|fish PROGRAM_PATH NAME OUTPUT

The build runs this on the programs it has just built, so the completions list exactly the
options the programs accept. From each option line of the help it takes the long name, the
short alias, the value name (the first word after the option, e.g. URL or TEXT; no word means
a flag), the description, and what the value may be:
  - a fixed set: CLI11's {a,b,c} after the value name, or a description that names the
    choices in quotes ("ws" or "quic");
  - a file: the value name FILE, or CLI11's :FILE check;
  - anything else: no completion, only the value name as a hint.
"""
import re
import subprocess
import sys
from dataclasses import dataclass, field

# The same reading of an option line as the manual-page test's: leading blanks, an optional
# short alias, the long name, then the value part and, after two or more blanks, the text.
OPTION_LINE = re.compile(r"^\s+(?:-(\w),)?(--[A-Za-z0-9][A-Za-z0-9-]*)(.*)$")
DESCRIPTION_COLUMN = 30  # CLI11's default column width
QUOTED_CHOICES = re.compile(r'"([\w-]+)"((?:(?:, | or )"[\w-]+")+)')


@dataclass
class Option:
    long: str
    short: str = ""
    value: str = ""  # empty for a flag
    description: str = ""
    choices: list = field(default_factory=list)
    is_file: bool = False


def parse_help(text):
    options = []
    lines = text.splitlines()
    for i, line in enumerate(lines):
        m = OPTION_LINE.match(line)
        if not m:
            continue
        short, long = m.group(1) or "", m.group(2)
        # CLI11 starts the description in a fixed column, or on the next line when the option
        # part reaches that column. The value part may hold blanks ("INT in [0 - 9]",
        # "FILE REQUIRED"), so the column, not the blanks, tells where it ends.
        following = lines[i + 1] if i + 1 < len(lines) else ""
        if re.match(r" {%d}\S" % DESCRIPTION_COLUMN, following):
            head, description = line, following.strip()
        elif len(line) > DESCRIPTION_COLUMN and line[DESCRIPTION_COLUMN - 1] == " ":
            head, description = line[:DESCRIPTION_COLUMN], line[DESCRIPTION_COLUMN:].strip()
        else:
            head, description = line, ""
        entry = head[head.index(long) + len(long):].strip()
        option = Option(long=long, short=short, description=description)
        if entry:
            option.value = re.match(r"[^:= ]+", entry).group(0)
            braces = re.search(r":\{([^}]*)\}", entry)
            if braces:
                option.choices = braces.group(1).split(",")
            option.is_file = option.value == "FILE" or re.search(r":FILE\b", entry) is not None
            quoted = QUOTED_CHOICES.search(option.description)
            if not option.choices and quoted:
                option.choices = re.findall(r'"([\w-]+)"', quoted.group(0))
        options.append(option)
    return options


def zsh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def zsh_escaped(text):
    # In the words given to _arguments, brackets and colons are syntax.
    return re.sub(r"([\[\]:\\])", r"\\\1", text)


def zsh(name, options):
    lines = [f"#compdef {name}", f"# zsh completion for {name}, generated from {name} --help.", "", "_arguments -s \\"]
    words = []
    for o in options:
        description = f"[{zsh_escaped(o.description)}]" if o.description else ""
        names = [f"-{o.short}", o.long] if o.short else [o.long]
        for n in names:
            if not o.value:
                words.append(zsh_quote(f"{n}{description}"))
                continue
            if o.choices:
                action = "(" + " ".join(o.choices) + ")"
            elif o.is_file:
                action = "_files"
            else:
                action = " "  # a hint of what to type, nothing to pick from
            form = "=" if n.startswith("--") else "+"
            words.append(zsh_quote(f"{n}{form}{description}:{zsh_escaped(o.value)}:{action}"))
    lines += [f"  {s} \\" for s in words[:-1]] + [f"  {words[-1]}"]
    return "\n".join(lines) + "\n"


def fish_quote(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def fish(name, options):
    lines = [f"# fish completion for {name}, generated from {name} --help.",
             f"complete -c {name} -f"]
    for o in options:
        words = [f"complete -c {name}"]
        if o.short:
            words.append(f"-s {o.short}")
        words.append(f"-l {o.long[2:]}")
        description = o.description
        if o.value:
            description = f"{o.value}: {description}" if description else o.value
            if o.choices:
                words.append("-x -a " + fish_quote(" ".join(o.choices)))
            elif o.is_file:
                words.append("-r -F")
            else:
                words.append("-x")
        if description:
            words.append("-d " + fish_quote(description))
        lines.append(" ".join(words))
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("zsh", "fish"):
        sys.exit(__doc__)
    shell, program, name, output = sys.argv[1:]
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
    options = parse_help(help_text)
    if not options:
        sys.exit(f"gen-completions: no options in the help of {program}")
    text = zsh(name, options) if shell == "zsh" else fish(name, options)
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
