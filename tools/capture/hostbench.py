#!/usr/bin/env python3
"""What a user sees of the hosted saver: frames a second, the median and longest frame interval and
the processors used, in a window of a given size on a virtual display, pinned to given cores,
optionally beside stock xscreensaver-gl hacks run the same way, alternating, in one run.

  tools/capture/hostbench.py [--size 1920x1080] [--cores 0,1] [--seconds 30] [--warmup 15]
                             [--rounds 1] [--beside /usr/libexec/xscreensaver/gears]...
                             [--build build] [-- saver options...]

Each program draws on the root window of its own virtual display of the given size (the saver
with --root, a hack with -root), pinned with taskset. Frames are the swaps a preloaded probe
(libswap_probe.so of the build) notes; processors are the program's processor time over the wall
time, both over the measured seconds after the warm-up, with the virtual display's own beside them
(the X server's work for the program). A large window gets the saver's pictures through the X
server, scaled in bands; the probe counts the first band of each as its frame.
LP_NUM_THREADS and the like pass through.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise SystemExit("hostbench: no free display number")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_one(name, command, args, probe):
    n = free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", f"{args.size}x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                break
            time.sleep(0.05)
        out = tempfile.NamedTemporaryFile(prefix="hostbench-", suffix=".swaps", delete=False).name
        env = dict(os.environ, DISPLAY=f":{n}", SWAP_PROBE_OUT=out, LD_PRELOAD=probe)
        env.setdefault("LIBGL_ALWAYS_SOFTWARE", "1")
        env.pop("XSCREENSAVER_WINDOW", None)
        with tempfile.TemporaryDirectory() as home:
            env["HOME"] = env["XDG_CONFIG_HOME"] = home
            proc = subprocess.Popen(["taskset", "-c", args.cores] + command, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(args.warmup)
            t0, c0, x0 = time.monotonic(), cpu_seconds(proc.pid), cpu_seconds(xvfb.pid)
            time.sleep(args.seconds)
            t1, c1, x1 = time.monotonic(), cpu_seconds(proc.pid), cpu_seconds(xvfb.pid)
            rss_kb = 0
            with open(f"/proc/{proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        rss_kb = int(line.split()[1])
            sent = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            end_s = time.monotonic() - sent
        with open(out) as f:
            swaps = [int(line) / 1e6 for line in f if line.strip()]
        os.unlink(out)
    finally:
        xvfb.terminate()
        xvfb.wait()
    shown = [t for t in swaps if t0 <= t <= t1]
    gaps = [b - a for a, b in zip(shown, shown[1:])]
    fps = (len(shown) - 1) / (shown[-1] - shown[0]) if len(shown) > 1 else 0.0
    median = statistics.median(gaps) * 1000 if gaps else float("nan")
    longest = max(gaps) * 1000 if gaps else float("nan")
    print(f"{name:<12} {args.size:>9} cores {args.cores:<5} {fps:6.2f} fps  median {median:7.1f} ms  "
          f"longest {longest:7.1f} ms  processors {(c1 - c0) / (t1 - t0):5.2f} (X server {(x1 - x0) / (t1 - t0):4.2f})  "
          f"rss {rss_kb / 1024:6.0f} MB  "
          f"SIGTERM to exit {end_s:4.2f} s", flush=True)


def main():
    argv = sys.argv[1:]
    saver_args = []
    if "--" in argv:
        saver_args = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--size", default="1920x1080")
    p.add_argument("--cores", default="0,1")
    p.add_argument("--seconds", type=float, default=30)
    p.add_argument("--warmup", type=float, default=15)
    p.add_argument("--rounds", type=int, default=1)
    p.add_argument("--beside", action="append", default=[])
    p.add_argument("--build", default=os.path.join(root, "build"))
    args = p.parse_args(argv)
    build = os.path.abspath(args.build)
    saver = os.path.join(build, "fellumbra")
    probe = os.path.join(build, "tools/capture/libswap_probe.so")
    for f in (saver, probe):
        if not os.path.exists(f):
            raise SystemExit(f"hostbench: {f} is missing (build the fellumbra and swap_probe targets)")
    programs = [("fellumbra", [saver, "--root"] + saver_args)]
    programs += [(os.path.basename(h), [h, "-root"]) for h in args.beside]
    print(f"load {os.getloadavg()[0]:.1f}; LP_NUM_THREADS={os.environ.get('LP_NUM_THREADS', 'unset')}", flush=True)
    for _ in range(args.rounds):
        for name, command in programs:
            run_one(name, command, args, probe)


if __name__ == "__main__":
    main()
