#!/usr/bin/env python3
"""CPU of the real client per wall second, beside scanner-sim, for boards that sit still or move.

Each case starts a scanner-sim, then each client in turn on a pseudo-terminal of 200 x 60
(its output is read and thrown away, as a terminal would), waits for the board to arrive,
and takes the client's user plus system CPU time from /proc/PID/stat over the measured
seconds. Clients given as NAME=PATH are run one after the other in every round, so that two
builds are compared in one run on one machine.

    scripts/frame-cpu-bench.py --sim build-rel/sim/scanner-sim \\
        --client main=/tmp/main-src-frame/build-rel/src/main/scanner-tui \\
        --client branch=build-rel/src/main/scanner-tui [--seconds 15] [--rounds 1] [--case NAME] \\
        [--wakeups]
"""

import argparse
import fcntl
import os
import pty
import re
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

COLUMNS, LINES = 200, 60
TICKS = os.sysconf("SC_CLK_TCK")

# name: (scanner-sim arguments, seconds to let the board arrive, mouse reports per second)
CASES = {
    "idle-10k": (["--symbols", "10000", "--updates", "0"], 4, 0),
    "idle-100k": (["--symbols", "100000", "--updates", "0"], 10, 0),
    "100k-1000-rows-per-s": (["--symbols", "100000", "--rate", "1000", "--rows-per-update", "1"], 10, 0),
    "100k-50000-rows-per-s": (["--symbols", "100000", "--rate", "1000", "--rows-per-update", "50"], 10, 0),
    "mouse-10k": (["--symbols", "10000", "--updates", "0"], 4, 1000),
    "20mb-symbol": (None, 6, 0),  # a script: a few rows and one with a 20 MB symbol
}


def row(sym, vol, dvol):
    return ('{"sym":"%s","last":12.5,"chg":1.5,"vol":%d,"hod":13,"hodc":2,"dvol":%d,"tc":5,"vpm":9}'
            % (sym, vol, dvol))


def huge_symbol_script(directory):
    path = os.path.join(directory, "huge-symbol.script")
    rows = [row("S%d" % i, 1000 + i, 5000 + i) for i in range(20)]
    rows.append(row("H" * (20 << 20), 10 ** 9, 10 ** 10))
    with open(path, "w") as f:
        f.write('{"type":"snapshot","symbols":[' + ",".join(rows) + "]}\n")
    return path


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def sleeps(pid):
    """How many times the client's threads have gone to sleep so far: each is a later wakeup."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def start_sim(sim, args):
    proc = subprocess.Popen([sim, "--ws-port", "0", "--ping-every", "0", "--afterhours-every", "0"] + args,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    m = re.search(r"ws=(\d+)", line)
    if not m:
        proc.kill()
        sys.exit("scanner-sim did not say where it listens: %r" % line)
    return proc, int(m.group(1))


def run_client(tui, port, settle, seconds, mouse_rate):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", LINES, COLUMNS, 0, 0))
    proc = subprocess.Popen([tui, "--url", "ws://127.0.0.1:%d/api/ws/scanner" % port],
                            stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    stop = threading.Event()

    def drain():
        while not stop.is_set():
            try:
                if not os.read(master, 1 << 16):
                    return
            except OSError:
                return

    threading.Thread(target=drain, daemon=True).start()
    time.sleep(settle)
    mover = None
    if mouse_rate:
        def move():
            # SGR any-motion reports with no button held, moving over the window.
            i = 0
            start = time.monotonic()
            while not stop.is_set():
                x, y = 1 + i % COLUMNS, 1 + (i // COLUMNS) % LINES
                os.write(master, b"\x1b[<35;%d;%dM" % (x, y))
                i += 1
                delay = start + i / mouse_rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
        mover = threading.Thread(target=move, daemon=True)
        mover.start()
        time.sleep(1)
    c0, s0, t0 = cpu_seconds(proc.pid), sleeps(proc.pid), time.monotonic()
    time.sleep(seconds)
    c1, s1, t1 = cpu_seconds(proc.pid), sleeps(proc.pid), time.monotonic()
    alive = proc.poll() is None
    stop.set()
    if mover:
        mover.join()
    os.write(master, b"q")
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    os.close(master)
    if not alive:
        sys.exit("%s ended during the measurement" % tui)
    return (c1 - c0) / (t1 - t0), (s1 - s0) / (t1 - t0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--client", action="append", required=True, help="NAME=PATH of a scanner-tui")
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--case", action="append", choices=sorted(CASES), help="only these cases")
    parser.add_argument("--wakeups", action="store_true",
                        help="also give the client's thread wakeups a second (voluntary switches)")
    a = parser.parse_args()
    clients = [c.split("=", 1) for c in a.client]
    cases = a.case or list(CASES)
    with tempfile.TemporaryDirectory() as work:
        print("| case | " + " | ".join(name for name, _ in clients) + " |")
        print("|---|" + "---:|" * len(clients))
        for case in cases:
            sim_args, settle, mouse = CASES[case]
            if sim_args is None:
                sim_args = ["--script", huge_symbol_script(work)]
            results = {name: [] for name, _ in clients}
            for _ in range(a.rounds):
                for name, tui in clients:
                    sim, port = start_sim(a.sim, sim_args)
                    try:
                        results[name].append(run_client(tui, port, settle, a.seconds, mouse))
                    finally:
                        sim.kill()
                        sim.wait()
            def cell(cpu, wakeups):
                return "%.2f %%" % (100 * cpu) + (" (%.0f/s)" % wakeups if a.wakeups else "")
            cells = [", ".join(cell(*r) for r in results[name]) for name, _ in clients]
            print("| %s | %s |" % (case, " | ".join(cells)), flush=True)


if __name__ == "__main__":
    main()
