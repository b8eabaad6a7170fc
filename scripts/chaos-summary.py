#!/usr/bin/env python3
"""The summary of a chaos soak (scripts/chaos-soak.sh), read from its scratch directory:

  sim.log              scanner-sim's output: one JSON line per connection ({"chaos": ...})
  samples              scripts/chaos-sample.py's status words and memory samples
  record-T.script      what scanner-record received over transport T
  exit-*, stty-*       exit statuses; the terminal's settings before and after each scanner-tui
  sanitizer.*          one file per sanitizer report

Prints the figures and exits 1 when a bound is broken:
  - a message sent before a fault (or after one the connection survives) that the recorder
    did not receive, except after a TCP reset, a dead path or QUIC silence, where what was in
    flight may be lost (counted separately);
  - a screen that still showed "Connected" longer after the sim ended its connection than the
    fault kind allows (about 1 s; a dead path about 31 s; QUIC silence the 30 s idle timeout),
    or connected again without showing "Disconnected" in between;
  - a crash, a sanitizer report, a terminal not restored;
  - with --min-each N: a fault that came fewer than N times on a transport where it applies;
  - in runs of 10 minutes or more: resident memory growing by 2 MB per hour or more after the
    warm-up, by the least of each whole minute (a flood's connection holds its streams while it
    lives; what counts is what stays).
"""

import argparse
import glob
import json
import os
import re
import sys

TRANSPORTS = ["ws", "wss", "quic"]
WS_FAULTS = ["none", "close-reason", "close", "close-held", "fin", "rst", "masked", "rsv", "opcode",
             "long-control", "bad-utf8", "stall", "oversize-message", "oversize-frame",
             "handshake-stall", "refused", "dead-path"]
QUIC_FAULTS = ["none", "close", "silence", "reset-flood", "held-streams", "stuck-stream",
               "flood-replacement", "bad-utf8", "oversize-message", "refused"]
APPLIES = {"ws": WS_FAULTS, "wss": WS_FAULTS, "quic": QUIC_FAULTS}
# Data in flight may be lost when the connection ends so.
MAY_LOSE = {"rst", "dead-path", "silence"}
# Faults after which the client never showed the connection as up.
NEVER_CONNECTED = {"refused", "handshake-stall"}
STALE_BOUND_S = {"dead-path": 31.0, "silence": 31.0}
STALE_BOUND_ENDING_S = 1.0
# How far after the end a screen is searched for "Disconnected" before it counts as never.
STALE_WINDOW_MS = 120_000
SLOPE_BOUND_MB_PER_H = 2.0
SLOPE_JUDGED_FROM_MIN = 10
SEQ = re.compile(rb'"sym":"SEQ"[^}]*"vol":(\d+)[^}]*"tc":(\d+)')


def load_connections(work):
    conns = []
    with open(os.path.join(work, "sim.log"), errors="replace") as log:
        for line in log:
            if line.startswith('{"chaos"'):
                conns.append(json.loads(line))
    return conns


def load_samples(work):
    screens = {t: [] for t in TRANSPORTS}
    memory = {}
    load = []
    path = os.path.join(work, "samples")
    if not os.path.exists(path):
        return screens, memory, []
    with open(path) as samples:
        for line in samples:
            parts = line.split()
            if len(parts) != 4:
                continue
            kind, ms, name, value = parts
            if kind == "S" and name in screens:
                screens[name].append((int(ms), value))
            elif kind == "M":
                memory.setdefault(name, []).append((int(ms), int(value)))
            elif kind == "L":
                load.append(float(value))
    return screens, memory, load


def received_sequences(work, transport):
    """(connection id, sequence number) of every numbered update the recorder got over one
    transport, with how often each came."""
    counts = {}
    path = os.path.join(work, f"record-{transport}.script")
    if not os.path.exists(path):
        return counts
    with open(path, "rb") as script:
        for line in script:
            if b'"SEQ"' not in line:
                continue
            for match in SEQ.finditer(line):
                seq = (int(match.group(1)), int(match.group(2)))
                counts[seq] = counts.get(seq, 0) + 1
    return counts


def read(work, name):
    try:
        with open(os.path.join(work, name)) as f:
            return f.read().strip()
    except OSError:
        return None


def stale_after(samples, end_ms):
    """Milliseconds from end_ms until the screen first showed something other than "Connected",
    or None when it did not within the window (or the samples ran out first)."""
    for ms, word in samples:
        if ms < end_ms:
            continue
        if ms > end_ms + STALE_WINDOW_MS:
            return None
        if word != "Connected":
            return ms - end_ms
    return None


def slope_mb_per_hour(points):
    if len(points) < 3:
        return 0.0
    n = len(points)
    xs = [p[0] / 3_600_000 for p in points]
    ys = [p[1] / 1024 for p in points]
    mx, my = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    return 0.0 if sxx == 0 else sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx


def machine():
    model = "unknown CPU"
    cores = os.cpu_count()
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {cores} cores, {os.uname().sysname} {os.uname().release}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--minutes", type=float, required=True)
    parser.add_argument("--mean", required=True)
    parser.add_argument("--seed", required=True)
    parser.add_argument("--min-each", type=int, default=0)
    parser.add_argument("--build", default="")
    args = parser.parse_args()
    work = args.work
    broken = []

    conns = load_connections(work)
    screens, memory, load = load_samples(work)
    print(f"chaos soak: {args.minutes:g} min, seed {args.seed}, mean connection {args.mean} s, build {args.build}")
    print(f"machine: {machine()}; load average during the run: "
          + (f"mean {sum(load) / len(load):.1f}, max {max(load):.1f}" if load else "not sampled"))

    # Connections and faults by kind, both clients of a transport together.
    print("\nconnections by fault (tui + record)")
    print(f"  {'fault':<18}" + "".join(f"{t:>7}" for t in TRANSPORTS))
    kinds = list(dict.fromkeys(WS_FAULTS + QUIC_FAULTS))
    for kind in kinds:
        cells = []
        for t in TRANSPORTS:
            if kind not in APPLIES[t]:
                cells.append(f"{'-':>7}")
                continue
            n = sum(1 for c in conns if c["transport"] == t and c["fault"] == kind and c["fault_ms"] is not None)
            cells.append(f"{n:>7}")
            if args.min_each and n < args.min_each:
                broken.append(f"{kind} over {t} came {n} times, fewer than {args.min_each}")
        print(f"  {kind:<18}" + "".join(cells))
    totals = [sum(1 for c in conns if c["transport"] == t) for t in TRANSPORTS]
    cut = [sum(1 for c in conns if c["transport"] == t and c["fault_ms"] is None) for t in TRANSPORTS]
    print(f"  {'connections':<18}" + "".join(f"{n:>7}" for n in totals))
    print(f"  {'(cut by the end)':<18}" + "".join(f"{n:>7}" for n in cut))

    # Loss, by the recorder's connections.
    print("\nmessages (numbered updates) on the recorder's connections")
    print(f"  {'':<6}{'conns':>7}{'sent':>10}{'received':>10}{'lost':>6}{'in flight*':>12}{'dupes':>7}")
    by_kind = {}  # (fault, transport) -> [sent, received]
    for t in TRANSPORTS:
        got = received_sequences(work, t)
        mine = [c for c in conns if c["transport"] == t and c["client"] == f"record-{t}" and c["fault_ms"] is not None]
        sent = received = lost = in_flight = 0
        for c in mine:
            if c["seq_first"] is None:
                continue
            missing = [s for s in range(c["seq_first"], c["seq_last"] + 1) if (c["id"], s) not in got]
            sent += c["seq_last"] - c["seq_first"] + 1
            received += c["seq_last"] - c["seq_first"] + 1 - len(missing)
            tally = by_kind.setdefault((c["fault"], t), [0, 0])
            tally[0] += c["seq_last"] - c["seq_first"] + 1
            tally[1] += c["seq_last"] - c["seq_first"] + 1 - len(missing)
            if c["fault"] in MAY_LOSE:
                in_flight += len(missing)
            elif missing:
                lost += len(missing)
                broken.append(f"{t}: {len(missing)} messages lost on connection {c['id']} ({c['fault']}), "
                              f"first {missing[0]}")
        dupes = sum(n - 1 for n in got.values() if n > 1)
        if dupes:
            broken.append(f"{t}: {dupes} messages received twice")
        print(f"  {t:<6}{len(mine):>7}{sent:>10}{received:>10}{lost:>6}{in_flight:>12}{dupes:>7}")
    print("  * lost after a TCP reset, a dead path or QUIC silence: data in flight may be lost there")
    print("  by the fault that ended the connection (received/sent):")
    for kind in dict.fromkeys(WS_FAULTS + QUIC_FAULTS):
        cells = []
        for t in TRANSPORTS:
            tally = by_kind.get((kind, t))
            cells.append(f"{'-' if tally is None else f'{tally[1]}/{tally[0]}':>14}")
        if any(c.strip() != "-" for c in cells):
            print(f"    {kind:<18}" + "".join(cells))

    # Stale "Connected", by the screens' connections the sim ended.
    print("\nlongest \"Connected\" on screen after the sim ended the connection (s)")
    print(f"  {'fault':<18}" + "".join(f"{t:>7}" for t in TRANSPORTS) + f"{'bound':>8}")
    for kind in kinds:
        if kind in NEVER_CONNECTED:
            continue
        bound = STALE_BOUND_S.get(kind, STALE_BOUND_ENDING_S)
        cells = []
        for t in TRANSPORTS:
            if kind not in APPLIES[t]:
                cells.append(f"{'-':>7}")
                continue
            ended = [c for c in conns if c["transport"] == t and c["client"] == f"tui-{t}" and c["fault"] == kind
                     and c["ended_by"] == "sim" and c["fault_ms"] is not None]
            # Connections that ended before the screen's first sample or too close to its last
            # cannot be judged: the first clients' connections can end while the sampler starts.
            first_sample = screens[t][0][0] if screens[t] else 0
            last_sample = screens[t][-1][0] if screens[t] else 0
            ended = [c for c in ended
                     if first_sample <= c["end_ms"] and c["end_ms"] + bound * 1000 + 2000 < last_sample]
            if not ended:
                cells.append(f"{'n/a':>7}")
                continue
            worst = 0.0
            for c in ended:
                stale = stale_after(screens[t], c["end_ms"])
                # A client that connects again without having shown "Disconnected" (before its
                # next connection was accepted) showed "Connected" for a connection that was over.
                later = [o["start_ms"] for o in conns
                         if o["transport"] == t and o["client"] == c["client"] and o["start_ms"] > c["start_ms"]]
                if stale is not None and later and min(later) < c["end_ms"] + stale:
                    stale = None
                if stale is None:
                    broken.append(f"{t}: the screen did not leave \"Connected\" after connection {c['id']} "
                                  f"({kind}) ended")
                    worst = float("inf")
                    continue
                worst = max(worst, stale / 1000)
                if stale / 1000 > bound:
                    broken.append(f"{t}: \"Connected\" {stale / 1000:.1f} s after connection {c['id']} ({kind}) "
                                  f"ended, over {bound:g} s")
            cells.append(f"{'never':>7}" if worst == float("inf") else f"{worst:>7.2f}")
        print(f"  {kind:<18}" + "".join(cells) + f"{bound:>8g}")

    # Memory.
    print("\nresident memory (MB): after the warm-up, at the end; slope per hour after the warm-up of every"
          "\nsample, and of the least of each minute (what stays, not a flood's live streams)")
    warm_s = max(30.0, args.minutes * 60 / 6)
    for name in sorted(memory):
        points = [p for p in memory[name] if p[1] > 0]
        if not points:
            continue
        start = memory[name][0][0]
        after = [p for p in points if p[0] >= start + warm_s * 1000]
        if not after:
            continue
        slope = slope_mb_per_hour(after)
        least = {}
        for ms, kib in after:
            minute = (ms - after[0][0]) // 60_000
            if minute not in least or kib < least[minute][1]:
                least[minute] = (ms, kib)
        # A last minute cut short by the end has a least taken over a few samples, often inside
        # one connection: only whole minutes count.
        whole = (after[-1][0] - after[0][0]) // 60_000
        kept = [v for m, v in least.items() if m < whole] if whole >= 3 else list(least.values())
        baseline = slope_mb_per_hour(sorted(kept))
        judged = name != "sim" and args.minutes >= SLOPE_JUDGED_FROM_MIN
        print(f"  {name:<12} {after[0][1] / 1024:8.1f} {after[-1][1] / 1024:8.1f} {slope:+8.2f} MB/h {baseline:+8.2f} MB/h"
              + ("" if judged else "  (not judged)"))
        if judged and baseline >= SLOPE_BOUND_MB_PER_H:
            broken.append(f"{name}: memory grows {baseline:.2f} MB/h after the warm-up (least of each minute)")
    print(f"  warm-up {warm_s:g} s; the slope is judged for the clients in runs of {SLOPE_JUDGED_FROM_MIN} min or more")

    # Crashes, sanitizer reports, the terminal.
    crashes = []
    for name, series in memory.items():
        if any(v == 0 for _, v in series):
            crashes.append(f"{name} was gone before the end")
    for t in TRANSPORTS:
        for who in ("tui", "record"):
            status = read(work, f"exit-{who}-{t}")
            if status != "0":
                crashes.append(f"scanner-{who} over {t} exited with {status}")
    if read(work, "exit-sim") != "0":
        crashes.append(f"scanner-sim exited with {read(work, 'exit-sim')}")
    reports = sorted(glob.glob(os.path.join(work, "sanitizer.*")))
    terminals = [t for t in TRANSPORTS
                 if read(work, f"stty-before-{t}") is None or read(work, f"stty-before-{t}") != read(work, f"stty-after-{t}")]
    print(f"\ncrashes: {len(crashes)}; sanitizer reports: {len(reports)}; terminal restored (stty -g equal): "
          + ("yes, all three" if not terminals else "no: " + " ".join(terminals)))
    for crash in crashes:
        print(f"  {crash}")
    for report in reports:
        with open(report, errors="replace") as f:
            print(f"  {os.path.basename(report)}: " + " | ".join(f.read().splitlines()[:3]))
    broken += crashes
    broken += [f"sanitizer report {os.path.basename(r)}" for r in reports]
    broken += [f"terminal not restored over {t}" for t in terminals]

    print("\nresult: " + ("every bound held" if not broken else f"{len(broken)} bound(s) broken"))
    for b in broken[:40]:
        print(f"  BROKEN {b}")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
