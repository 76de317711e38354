#!/usr/bin/env python3
"""Idle CPU of the whole program with its window open on a pseudo-terminal.

Starts the given zarnel binary in a temporary start directory with default
settings, under a configuration folder of its own whose port map leads COM1
to a pseudo-terminal that stays silent, on Qt's offscreen platform (or the
display in DISPLAY with --display). After a warm-up it samples the process's
user+system CPU time over a window, several times, and prints each run's
percentage of one core and their median. Nothing of the machine's serial
ports is opened.

usage: idle_cpu.py ZARNEL [--cfg ZARNEL_CFG] [--seconds N] [--runs N] [--display]
"""
import argparse
import os
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def cpu_seconds(pid):
    # schedstat counts nanoseconds on the CPU per thread; /proc/PID/stat's
    # clock ticks (10 ms) are too coarse for a fraction of a percent.
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zarnel")
    parser.add_argument("--cfg", help="zarnel-cfg, to write a default Zarnel.cfg")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--display", action="store_true")
    args = parser.parse_args()
    program = os.path.abspath(args.zarnel)
    cfg = os.path.abspath(args.cfg) if args.cfg else None

    results = []
    for _ in range(args.runs):
        config = tempfile.mkdtemp(prefix="zarnel-idle-config-")
        start = tempfile.mkdtemp(prefix="zarnel-idle-start-")
        master, slave = pty.openpty()
        try:
            ports = os.path.join(config, "zarnel", "ports")
            os.makedirs(ports)
            os.symlink(os.ttyname(slave), os.path.join(ports, "COM1"))
            if cfg:
                subprocess.run([cfg, "write", os.path.join(start, "Zarnel.cfg"),
                                "port=COM1"], check=True)
            env = dict(os.environ, XDG_CONFIG_HOME=config)
            if not args.display:
                env["QT_QPA_PLATFORM"] = "offscreen"
            proc = subprocess.Popen([program], cwd=start, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                time.sleep(3.0)  # start-up, port open
                slave_path = os.ttyname(slave)
                fds = os.listdir(f"/proc/{proc.pid}/fd")
                if not any(os.path.realpath(f"/proc/{proc.pid}/fd/{fd}") == slave_path
                           for fd in fds):
                    print("the program did not open the pseudo-terminal", file=sys.stderr)
                    return 1
                before = cpu_seconds(proc.pid)
                t0 = time.monotonic()
                time.sleep(args.seconds)
                used = cpu_seconds(proc.pid) - before
                elapsed = time.monotonic() - t0
                results.append(100.0 * used / elapsed)
            finally:
                proc.terminate()
                proc.wait(timeout=10)
        finally:
            os.close(master)
            os.close(slave)
            shutil.rmtree(config, ignore_errors=True)
            shutil.rmtree(start, ignore_errors=True)
    print(" ".join(f"{r:.3f}%" for r in results), f"median {statistics.median(results):.3f}%")


if __name__ == "__main__":
    sys.exit(main())
