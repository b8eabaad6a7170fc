#!/usr/bin/env python3
"""Samples a chaos soak for a given time: the status word of each scanner-tui screen (in tmux)
several times a second, and the resident memory of each process every few seconds.

Writes one line per sample to --out:
  S <unix ms> <screen> Connected|Disconnected|?      a screen's status word
  M <unix ms> <name> <RSS KiB>                       a process's memory; 0 once it is gone
  L <unix ms> load <1-minute load average>           how busy the machine is
"""

import argparse
import subprocess
import time

STATUS_EVERY = 0.2
MEMORY_EVERY = 5.0


def status_word(socket, screen):
    try:
        text = subprocess.run(["tmux", "-L", socket, "capture-pane", "-p", "-t", screen],
                              capture_output=True, text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return "?"
    # "Disconnected" holds "Connected": look for it first.
    if "Disconnected" in text:
        return "Disconnected"
    if "Connected" in text:
        return "Connected"
    return "?"


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--socket", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--screen", action="append", default=[])
    parser.add_argument("--process", action="append", default=[], help="NAME=PID")
    args = parser.parse_args()
    processes = [p.split("=", 1) for p in args.process]

    end = time.monotonic() + args.seconds
    next_memory = time.monotonic()
    with open(args.out, "w") as out:
        while time.monotonic() < end:
            tick = time.monotonic()
            for screen in args.screen:
                word = status_word(args.socket, screen)
                out.write(f"S {int(time.time() * 1000)} {screen} {word}\n")
            if tick >= next_memory:
                next_memory += MEMORY_EVERY
                for name, pid in processes:
                    out.write(f"M {int(time.time() * 1000)} {name} {rss_kib(pid)}\n")
                with open("/proc/loadavg") as load:
                    out.write(f"L {int(time.time() * 1000)} load {load.read().split()[0]}\n")
                out.flush()
            time.sleep(max(0.0, STATUS_EVERY - (time.monotonic() - tick)))


if __name__ == "__main__":
    main()
