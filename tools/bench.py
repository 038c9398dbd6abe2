#!/usr/bin/env python3
"""Benchmark of the converter on DEMs laid out as GDAL writes them: mode 1 on
geographic 1201 x 1201 and 300 x 300 DEMs, mode 2 on a geographic and a UTM
601 x 1201 DEM and on a geographic and a UTM 300 x 300 DEM. Each program runs
as a process of its own, started without a shell by the build's with_input
launcher, all side by side in one hyperfine run (a Python loop where
hyperfine is missing), repeated for a few rounds. Beside the converter run
`wc -w` over the same bytes, `cat`, and the floor (tools/floor.c, built here
statically: it reads the DEM twice and writes an image of the same size, and
parses nothing). With BENCH_BASELINE naming another build of the converter,
that one runs side by side with this one too.

Prints each figure beside its target and asserts nothing: the machine is
shared, so ratios taken side by side mean more than times, a ratio is the
median of the rounds' ratios with their range beside it (a slow spell hits
one round, not all), and instruction counts do not move with load. Times are
wall time. Instructions are callgrind's count, which takes each iteration of
a `rep stosb` fill for one instruction: a change that fills less memory but
later can look costlier by instructions while it is faster by wall time, and
wall time in rounds is the judge. Peak memory is GNU time's maximum resident
size; page faults are perf stat's count (GNU time's minor and major faults
where perf cannot count). The instruction count of the portable paths (what
a machine without SSE2 runs, aarch64 among them) comes from a tree of its own
that forces them."""
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
RUNS = int(os.environ.get("BENCH_RUNS", "10"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
BIN = os.path.abspath(os.path.join(BUILD, "orvelan2"))
DEMGEN = os.path.abspath(os.path.join(BUILD, "demgen"))
LAUNCH = os.path.abspath(os.path.join(BUILD, "with_input"))
WORK = os.path.abspath(os.path.join(BUILD, "bench"))
# The converter built with ORVELAN_SCALAR, beside the release tree.
PORTABLE = os.path.abspath(os.environ.get("BENCH_PORTABLE_BUILD", BUILD.rstrip("/") + "-portable"))
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASELINE = os.environ.get("BENCH_BASELINE")
FLOOR_SOURCE = os.path.join(SOURCE, "tools", "floor.c")

# 3 arc-seconds (geographic) and 30 m (UTM zone 11N) between samples; the
# south-west sample at 117 W 34 N, and at E 500000 N 3800000.
ARC3 = 1.0 / 1200


def terrain(u, v):
    """Smooth relief in 0..1 over the unit square."""
    z = 0.5 + 0.25 * math.sin(6.1 * u + 1.3) * math.cos(4.7 * v) + 0.25 * math.sin(11 * u * v)
    return max(0.0, min(1.0, z))


def gdal_dem(name, columns, rows, srs, x0, y0, cell, low, high, phase=0.0):
    """A DEM written by gdal_translate -of USGSDEM from an Int16 ASCII grid."""
    path = os.path.join(WORK, name)
    if os.path.exists(path):
        return path
    grid = path + ".asc"
    with open(grid, "w") as f:
        # The grid's corner is half a cell outside its outer samples.
        f.write(f"ncols {columns}\nnrows {rows}\nxllcorner {x0 - cell / 2!r}\n"
                f"yllcorner {y0 - cell / 2!r}\ncellsize {cell!r}\n")
        for r in range(rows):
            v = r / (rows - 1)
            f.write(" ".join(str(round(low + (high - low) * terrain(c / (columns - 1) + phase, v)))
                             for c in range(columns)) + "\n")
    subprocess.run(["gdal_translate", "-q", "-of", "USGSDEM", "-ot", "Int16", "-a_srs", srs,
                    grid, path], check=True)
    os.remove(grid)
    return path


def demgen_dem(name, columns, rows, *extra):
    path = os.path.join(WORK, name)
    if not os.path.exists(path):
        subprocess.run([DEMGEN, "--landscape", "sample", "--min", "0", "--max", "3000",
                        "--profiles", str(columns), "--length", str(rows), *extra, path], check=True)
    return path


def answers(name, *lines):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write("".join(f"{line}\n" for line in lines))
    return path


def hyperfine(commands):
    """{name: median seconds} from one hyperfine run of every command."""
    report = os.path.join(WORK, "hyperfine.json")
    argv = ["hyperfine", "-N", "-w", "3", "-r", str(RUNS), "--export-json", report, "--style", "none"]
    for name, cmd in commands:
        argv += ["-n", name, " ".join(cmd)]
    # hyperfine's notes on outliers go to standard error; on a shared
    # machine there are some in nearly every run.
    subprocess.run(argv, check=True, cwd=WORK, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}


def python_loop(commands):
    """The same without hyperfine: spawned runs, interleaved, medians. Each
    run takes the programs in an order of its own (shuffled from a fixed
    seed): a small DEM's run after one that streams a large file is slower
    by a tenth than after a smaller one, and a fixed order would charge that
    to whichever program comes next."""
    times = {name: [] for name, _ in commands}
    for run in range(RUNS):
        order = list(commands)
        random.Random(run).shuffle(order)
        for name, cmd in order:
            start = time.perf_counter()
            subprocess.run(cmd, cwd=WORK, check=True)
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


def instructions(cmd):
    """Instructions of one converter run under callgrind (the launcher's job
    done by valgrind's own standard input), or None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    _, stdin_path, *program = cmd
    with tempfile.TemporaryDirectory() as tmp, open(stdin_path, "rb") as stdin:
        out = os.path.join(tmp, "cg.out")
        run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *program],
                             cwd=WORK, stdin=stdin, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, check=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    return None


def portable_converter():
    """The converter with the portable paths forced, configured once and
    brought up to date on each run; None when it cannot be built."""
    if not os.path.exists(os.path.join(PORTABLE, "CMakeCache.txt")):
        configure = subprocess.run(["cmake", "-S", SOURCE, "-B", PORTABLE, "-DCMAKE_BUILD_TYPE=Release",
                                    "-DORVELAN_SCALAR=ON", "-DBUILD_TESTING=OFF"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if configure.returncode != 0:
            return None
    build = subprocess.run(["cmake", "--build", PORTABLE, "-j", str(os.cpu_count() or 2), "--target", "orvelan2"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(PORTABLE, "orvelan2") if build.returncode == 0 else None


def floor_program():
    """tools/floor.c built with the system's C compiler, statically as the
    converter is where the C library allows; None without a C compiler."""
    target = os.path.join(WORK, "floor")
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        return None
    for static in (["-static"], []):
        if subprocess.run([compiler, "-O2", *static, "-o", target, FLOOR_SOURCE],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return target
    return None


def page_faults(cmd):
    """Page faults of one run: perf stat's count, or GNU time's minor and
    major faults where perf cannot count; (None, "") when neither can."""
    if shutil.which("perf"):
        run = subprocess.run(["perf", "stat", "-x", ",", "-e", "page-faults", *cmd], cwd=WORK,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in run.stderr.splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[2].startswith("page-faults") and fields[0].isdigit():
                return int(fields[0]), "perf stat"
    if os.path.exists("/usr/bin/time"):
        report = os.path.join(WORK, "faults.txt")
        subprocess.run(["/usr/bin/time", "-f", "%R %F", "-o", report, *cmd], cwd=WORK, check=True)
        with open(report) as f:
            minor, major = f.read().split()[-2:]
        return int(minor) + int(major), "GNU time"
    return None, ""


# The peak resident memory of one and the same run moves from run to run
# with the state of the system (which of the program's own pages are mapped
# when it first touches them): the median of a few runs.
PEAK_RUNS = 5


def peak_mb(cmd):
    """Peak resident memory of a run, by GNU time: the median of PEAK_RUNS."""
    if not os.path.exists("/usr/bin/time"):
        return None
    report = os.path.join(WORK, "peak.txt")
    peaks = []
    for _ in range(PEAK_RUNS):
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, *cmd], cwd=WORK, check=True)
        with open(report) as f:
            peaks.append(int(f.read().split()[-1]) / 1024)
    return statistics.median(peaks)


def main():
    for needed in (BIN, LAUNCH):
        if not os.path.exists(needed):
            sys.exit(f"{needed} is missing: make build first")
    os.makedirs(WORK, exist_ok=True)
    if shutil.which("gdal_translate"):
        maker = "gdal_translate -of USGSDEM from generated Int16 grids"
        big = gdal_dem("geo_1201.dem", 1201, 1201, "EPSG:4326", -117.0, 34.0, ARC3, 0, 3000)
        small = gdal_dem("geo_300.dem", 300, 300, "EPSG:4326", -117.0, 34.0, ARC3, 0, 3000)
        small_right = gdal_dem("utm_300.dem", 300, 300, "EPSG:32611", 500000.0, 3800000.0, 30.0,
                               -400, 2600, phase=0.3)
        left = gdal_dem("geo_601x1201.dem", 601, 1201, "EPSG:4326", -117.0, 34.0, ARC3, 0, 3000)
        right = gdal_dem("utm_601x1201.dem", 601, 1201, "EPSG:32611", 500000.0, 3800000.0, 30.0,
                         -400, 2600, phase=0.3)
    else:
        maker = "build/demgen (gdal_translate is not installed)"
        big = demgen_dem("geo_1201.dem", 1201, 1201)
        small = demgen_dem("geo_300.dem", 300, 300)
        small_right = demgen_dem("utm_300.dem", 300, 300, "--landscape", "ramp")
        left = demgen_dem("geo_601x1201.dem", 601, 1201)
        right = demgen_dem("utm_601x1201.dem", 601, 1201, "--landscape", "ramp")
    name = os.path.basename
    null = os.devnull
    floor = floor_program()
    before = os.path.abspath(BASELINE) if BASELINE else None
    run1 = lambda dem, program=BIN: [LAUNCH, answers(f"answers_{name(dem)}.txt", 1, name(dem), "out.tga"), program]
    run2_of = lambda a, b, program=BIN: [LAUNCH, answers(f"answers_{name(a)}_{name(b)}.txt", 2, name(a), name(b),
                                                         "out2.tga"), program]
    run2 = run2_of(left, right)
    run2_small = run2_of(small, small_right)
    floor_of = lambda dem, side: [LAUNCH, null, floor, dem, "floor.tga", str(side), str(side)]
    commands = [
        ("ours mode 1 1201", run1(big)),
        ("wc -w F F 1201", [LAUNCH, null, "wc", "-w", big, big]),
        ("cat F F 1201", [LAUNCH, null, "cat", big, big]),
        ("ours mode 1 300", run1(small)),
        ("wc -w F F 300", [LAUNCH, null, "wc", "-w", small, small]),
        ("ours mode 2", run2),
        ("wc -w A A B B", [LAUNCH, null, "wc", "-w", left, left, right, right]),
        ("ours mode 2 300", run2_small),
        ("wc -w A A B B 300", [LAUNCH, null, "wc", "-w", small, small, small_right, small_right]),
    ]
    if floor:
        commands += [("floor 1201", floor_of(big, 1201)), ("floor 300", floor_of(small, 300))]
    if before:
        commands += [("before mode 1 1201", run1(big, before)), ("before mode 1 300", run1(small, before)),
                     ("before mode 2", run2_of(left, right, before)),
                     ("before mode 2 300", run2_of(small, small_right, before))]
    if shutil.which("gdal_translate"):
        commands.append(("gdal_translate 1201", [LAUNCH, null, "gdal_translate", "-q", "-ot", "Byte",
                                                 "-scale", "-of", "BMP", big, "gdal.bmp"]))
    have_hyperfine = shutil.which("hyperfine") is not None
    print(f"DEMs: {maker}; {ROUNDS} rounds of {RUNS} runs of each, "
          f"{'hyperfine -N' if have_hyperfine else 'a Python loop'}; {os.cpu_count()} cores\n")
    rounds = [hyperfine(commands) if have_hyperfine else python_loop(commands) for _ in range(ROUNDS)]
    t = {label: statistics.median(r[label] for r in rounds) for label, _ in commands}

    def ratio(ours, other):
        """Median of the rounds' ratios, and their lowest and highest."""
        values = [r[ours] / r[other] for r in rounds]
        return statistics.median(values), min(values), max(values)

    print(f"{'run':<22}{'median ms':>10}")
    for label, _ in commands:
        print(f"{label:<22}{t[label] * 1e3:>10.2f}")

    ins = instructions(run1(big))
    ins_small, ins2, ins2_small = instructions(run1(small)), instructions(run2), instructions(run2_small)
    portable = portable_converter() if ins is not None else None
    ins_portable = instructions(run1(big)[:2] + [portable]) if portable else None
    peak1, peak_small, peak2 = peak_mb(run1(big)), peak_mb(run1(small)), peak_mb(run2)
    print(f"\n{'figure (times: wall time)':<58}{'value':>10}   target    rounds' range")
    rows = [
        ("mode 1, 1201 x 1201: ours / wc -w F F", ratio("ours mode 1 1201", "wc -w F F 1201"), "<= 0.18"),
        ("mode 1, 300 x 300: ours / wc -w F F", ratio("ours mode 1 300", "wc -w F F 300"), "<= 0.55"),
        ("mode 2, two 601 x 1201: ours / wc -w A A B B", ratio("ours mode 2", "wc -w A A B B"), "<= 0.25"),
        ("mode 2, two 300 x 300: ours / wc -w A A B B", ratio("ours mode 2 300", "wc -w A A B B 300"), "<= 0.50"),
    ]
    if floor:
        rows += [("mode 1, 1201 x 1201: ours / the floor", ratio("ours mode 1 1201", "floor 1201"), "<= 2.0"),
                 ("mode 1, 300 x 300: ours / the floor", ratio("ours mode 1 300", "floor 300"), "")]
    if before:
        rows += [(f"this build / BENCH_BASELINE, {what}", ratio(f"ours {what}", f"before {what}"), "<= 1.0")
                 for what in ("mode 1 1201", "mode 1 300", "mode 2", "mode 2 300")]
    for label, (value, low, high), target in rows:
        print(f"{label:<58}{value:>10.3f}   {target:<8}  {low:.3f} - {high:.3f}")
    if ins is not None:
        print(f"{'instructions of the 1201 x 1201 conversion (M, callgrind)':<58}{ins / 1e6:>10.1f}   <= 80")
        others = f"  (300 x 300: {ins_small / 1e6:.1f} M; mode 2: {ins2 / 1e6:.1f} M; " \
                 f"mode 2 300 x 300: {ins2_small / 1e6:.1f} M)"
        print(others)
        if before:
            base_big, base_small = instructions(run1(big, before)), instructions(run1(small, before))
            print(f"  (BENCH_BASELINE: 1201 x 1201 {base_big / 1e6:.1f} M; 300 x 300 {base_small / 1e6:.1f} M)")
    if ins_portable is not None:
        print(f"{'the same, portable paths forced (M, ORVELAN_SCALAR)':<58}{ins_portable / 1e6:>10.1f}   <= 150")
    peaks = [("peak resident memory, mode 1 1201 (MB)", peak1, "<= 8", run1(big, before) if before else None),
             ("peak resident memory, mode 1 300 (MB)", peak_small, "<= 1.6", run1(small, before) if before else None),
             ("peak resident memory, mode 2 two 601 x 1201 (MB)", peak2, "<= 5.3",
              run2_of(left, right, before) if before else None)]
    for label, peak, target, baseline_run in peaks:
        if peak is not None:
            beside = f"   (BENCH_BASELINE: {peak_mb(baseline_run):.2f})" if baseline_run else ""
            print(f"{label:<58}{peak:>10.2f}   {target}{beside}")
    fault_runs = [("ours mode 1 1201", run1(big)), ("ours mode 1 300", run1(small)), ("ours mode 2", run2),
                  ("ours mode 2 300", run2_small), ("wc -w F F 1201", [LAUNCH, null, "wc", "-w", big, big]),
                  ("wc -w F F 300", [LAUNCH, null, "wc", "-w", small, small])]
    if floor:
        fault_runs += [("floor 1201", floor_of(big, 1201)), ("floor 300", floor_of(small, 300))]
    if before:
        fault_runs += [("before mode 1 1201", run1(big, before)), ("before mode 1 300", run1(small, before)),
                       ("before mode 2", run2_of(left, right, before)),
                       ("before mode 2 300", run2_of(small, small_right, before))]
    counted = [(label, page_faults(cmd)) for label, cmd in fault_runs]
    if counted and counted[0][1][0] is not None:
        print(f"\npage faults of one run ({counted[0][1][1]}, the launcher's own included):")
        for label, (faults, _) in counted:
            print(f"{'  ' + label:<58}{faults:>10}")
    print("\nyardsticks:")
    print(f"{'  ours / cat F F (1201)':<58}{t['ours mode 1 1201'] / t['cat F F 1201']:>10.3f}")
    if "gdal_translate 1201" in t:
        print(f"{'  ours / gdal_translate -ot Byte -scale (1201)':<58}"
              f"{t['ours mode 1 1201'] / t['gdal_translate 1201']:>10.3f}")


if __name__ == "__main__":
    main()
