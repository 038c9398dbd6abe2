#!/usr/bin/env python3
"""Benchmark of the converter: generated DEMs of several sizes converted with
the real binary and piped answers. Prints figures beside their targets and
asserts nothing; the machine is shared, so ratios of medians taken side by
side mean more than absolute times."""
import os
import shutil
import statistics
import subprocess
import sys
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
RUNS = int(os.environ.get("BENCH_RUNS", "9"))
BIN = os.path.abspath(os.path.join(BUILD, "orvelan2"))
DEMGEN = os.path.abspath(os.path.join(BUILD, "demgen"))
WORK = os.path.abspath(os.path.join(BUILD, "bench"))


def generate(name, *args):
    path = os.path.join(WORK, name)
    if not os.path.exists(path):
        subprocess.run([DEMGEN, "--landscape", "sample", "--min", "0", "--max", "3000",
                        *args, path], check=True)
    return path


def run_once(argv, stdin_bytes=b"", cwd=WORK):
    """Wall time and peak resident memory (KiB) of one child process. The
    child is spawned, not forked, so that its peak is its own and not this
    interpreter's."""
    read_end, write_end = os.pipe()
    devnull = os.open(os.devnull, os.O_WRONLY)
    here = os.getcwd()
    os.chdir(cwd)
    start = time.perf_counter()
    try:
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, read_end, 0),
            (os.POSIX_SPAWN_DUP2, devnull, 1),
            (os.POSIX_SPAWN_DUP2, devnull, 2),
            (os.POSIX_SPAWN_CLOSE, write_end),
        ])
    finally:
        os.chdir(here)
    os.close(read_end)
    os.close(devnull)
    os.write(write_end, stdin_bytes)
    os.close(write_end)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"benchmark run failed ({code}): {' '.join(argv)}")
    return elapsed


def peak_kib(argv, stdin_bytes=b"", cwd=WORK):
    """Peak resident memory of one run, in KiB, measured by GNU time: a child
    of this interpreter would report the interpreter's own size, which it
    holds until the exec."""
    if not os.path.exists("/usr/bin/time"):
        return None
    report = os.path.join(WORK, "peak.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, *argv], input=stdin_bytes,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd, check=True)
    with open(report) as f:
        return int(f.read().split()[-1])


def measure(jobs):
    """Runs every job RUNS times, interleaved, so that load on the machine
    falls on all of them alike; returns {name: (median seconds, peak KiB)}."""
    times = {name: [] for name, _, _ in jobs}
    peaks = {name: 0 for name, _, _ in jobs}
    for name, argv, answers in jobs:
        peaks[name] = peak_kib(argv, answers)
    for _ in range(RUNS):
        for name, argv, answers in jobs:
            times[name].append(run_once(argv, answers))
    return {name: (statistics.median(times[name]), peaks[name]) for name in times}


# File names are typed relative to the work directory: a typed name holds at
# most 39 characters.
def mode1(dem):
    return [BIN], f"1\n{os.path.basename(dem)}\nout.tga\n".encode()


def mode2(left, right):
    return [BIN], f"2\n{os.path.basename(left)}\n{os.path.basename(right)}\nout.tga\n".encode()


def main():
    if not (os.path.exists(BIN) and os.path.exists(DEMGEN)):
        sys.exit("build the converter and demgen first (make build)")
    os.makedirs(WORK, exist_ok=True)
    sizes = {n: generate(f"dem_{n}.dem", "--profiles", str(n), "--length", str(n))
             for n in (300, 601, 1201)}
    one = generate("dem_1x1201.dem", "--profiles", "1", "--length", "1201")
    left = generate("dem_601x1201_a.dem", "--profiles", "601", "--length", "1201")
    right = generate("dem_601x1201_b.dem", "--profiles", "601", "--length", "1201",
                     "--landscape", "ramp")
    mb = {path: os.path.getsize(path) / 1e6 for path in [*sizes.values(), one, left, right]}

    jobs = [(f"mode1 {n}x{n}", *mode1(p)) for n, p in sizes.items()]
    jobs.append(("mode1 1 profile", *mode1(one)))
    jobs.append(("mode2 2x601x1201", *mode2(left, right)))
    big = sizes[1201]
    peers = []
    if shutil.which("gdal_translate"):
        jobs.append(("gdal_translate", ["gdal_translate", "-q", "-ot", "Byte", "-scale",
                                        "-of", "BMP", big, "peer.bmp"], b""))
        peers.append("gdal_translate")
    else:
        print("gdal_translate not installed: that peer is not run")
    if shutil.which("wc"):
        jobs.append(("wc -w F F", ["wc", "-w", big, big], b""))
        peers.append("wc -w F F")
    print(f"{RUNS} runs of each, interleaved; {os.cpu_count()} cores\n")
    result = measure(jobs)

    print(f"{'run':<20}{'median ms':>12}{'MB':>9}{'MB/s':>10}{'peak KiB':>11}")
    files = {f"mode1 {n}x{n}": [p] for n, p in sizes.items()}
    files["mode1 1 profile"] = [one]
    files["mode2 2x601x1201"] = [left, right]
    files["gdal_translate"] = [big]
    files["wc -w F F"] = [big, big]
    for name, (t, rss) in result.items():
        size = sum(mb[p] for p in files[name])
        print(f"{name:<20}{t * 1e3:>12.2f}{size:>9.2f}{size / t:>10.1f}{rss if rss else 'n/a':>11}")

    t1201, rss1201 = result["mode1 1201x1201"]
    t300 = result["mode1 300x300"][0]
    t0 = result["mode1 1 profile"][0]
    per_mb_big = (t1201 - t0) / mb[big]
    per_mb_small = (t300 - t0) / mb[sizes[300]]
    t2 = result["mode2 2x601x1201"][0]
    per_mb_stitch = (t2 - t0) / (mb[left] + mb[right])

    print("\nfigure                                              value    target")
    if "gdal_translate" in result:
        print(f"{'mode 1 (1201) / gdal_translate':<48}{t1201 / result['gdal_translate'][0]:>10.3f}   <= 0.20")
    if "wc -w F F" in result:
        print(f"{'mode 1 (1201) / wc -w F F':<48}{t1201 / result['wc -w F F'][0]:>10.3f}   <= 0.40")
    if rss1201 is None:
        print("peak resident memory: /usr/bin/time not installed, not measured")
    else:
        print(f"{'peak resident memory, mode 1 1201 (MB)':<48}{rss1201 / 1024:>10.2f}   <= 8")
    print(f"{'per-MB time above start-up, 300 / 1201':<48}{per_mb_small / per_mb_big:>10.3f}   0.75 .. 1.25")
    print(f"{'per-MB time above start-up, stitch / mode 1':<48}{per_mb_stitch / per_mb_big:>10.3f}   0.75 .. 1.25")
    print(f"\nstart-up (1 profile): {t0 * 1e3:.2f} ms")


if __name__ == "__main__":
    main()
