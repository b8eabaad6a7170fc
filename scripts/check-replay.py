#!/usr/bin/env python3
"""Does a scanner-tui screen show the rows a recorded feed ended with?

Usage: check-replay.py RECORDING SCREEN

RECORDING is a scanner-record script; SCREEN a capture of scanner-tui (120 x 40) on the Volume
tab. Applies the recording's feed texts to a table of rows (a snapshot replaces them all, an
update replaces rows by symbol), then checks the summary's breadth line and that the table lists
the rows with the largest volume, in order (rows of equal volume in any order). Exit status 0
when the screen matches, 1 with the differences otherwise.
"""
import json
import sys


def feed_texts(path):
    with open(path, "rb") as f:
        for raw in f.read().split(b"\n"):
            line = raw[:-1] if raw.endswith(b"\r") else raw
            if not line:
                continue
            if line.startswith(b"#!"):
                name, _, rest = line[2:].partition(b" ")
                if name == b"hex":
                    yield bytes.fromhex(rest.decode())
                elif name == b"text":
                    yield rest
                elif name != b"sleep":
                    raise SystemExit(f"unexpected directive in a recording: {line[:40]!r}")
            else:
                yield line


def end_state(path):
    rows, texts = {}, 0
    for text in feed_texts(path):
        texts += 1
        try:
            msg = json.loads(text)
        except ValueError:
            continue
        if msg.get("type") == "snapshot":
            rows = {r["sym"]: r for r in msg["symbols"]}
        elif msg.get("type") == "update":
            rows.update({r["sym"]: r for r in msg["symbols"]})
    return rows, texts


def main():
    rows, texts = end_state(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        screen = f.read().splitlines()
    problems = []

    active = sum(1 for r in rows.values() if r["last"] > 0)
    changes = [r.get("chg") for r in rows.values()]
    up = sum(1 for c in changes if c is not None and c > 0)
    down = sum(1 for c in changes if c is not None and c < 0)
    flat = max(active - up - down, 0)
    breadth = f"{active} symbols  │  ▲ {up}  ▼ {down}  ─ {flat}"
    if not any(breadth in line for line in screen):
        problems.append(f"summary: expected '{breadth}'")

    header = next((i for i, line in enumerate(screen) if " Sym " in line and " Last " in line), None)
    if header is None:
        problems.append("no table header on the screen")
    else:
        shown = []
        for line in screen[header + 1:]:
            cells = line.strip("│ ").split()
            if not cells or cells[0].startswith("1-9"):
                break
            shown.append(cells[0])
        listed = sorted((r for r in rows.values() if r["last"] > 0), key=lambda r: -r["vol"])
        expected_vols = [r["vol"] for r in listed[: len(shown)]]
        shown_vols = [rows[s]["vol"] if s in rows else None for s in shown]
        if len(shown) < min(len(listed), 20):
            problems.append(f"table: {len(shown)} rows shown, expected at least {min(len(listed), 20)}")
        if shown_vols != expected_vols or len(set(shown)) != len(shown):
            problems.append(
                "table: rows differ from the recording's end state\n  shown:    "
                + " ".join(shown)
                + "\n  expected: "
                + " ".join(r["sym"] for r in listed[: len(shown)])
            )
    if problems:
        print(f"{texts} feed texts in the recording, {len(rows)} rows at its end", file=sys.stderr)
        print("\n".join(problems), file=sys.stderr)
        return 1
    print(f"replay matches: {texts} feed texts, {len(rows)} rows, {len(shown)} rows on the screen")
    return 0


if __name__ == "__main__":
    sys.exit(main())
