#!/usr/bin/python3
"""The converter under real limits of memory, stack and standard streams.

Usage: limits_test.py CONVERTER DEMGEN DATA_DIR

- A mode line followed by 50 MB of text on the same line: the run makes its
  image, and the converter's peak resident memory stays within a few MB.
- An address-space limit (ulimit -v) swept upward, in both modes, from the
  least with which the program starts to the least at which a 1201 x 1201
  conversion (mode 1) or a stitch of two 600 x 1201 DEMs (mode 2) succeeds:
  every run exits 0 with the right image, or 1 with one "Not enough memory"
  line and no image; none ends by a signal. Just above the least limit at
  which the C runtime starts, where a dynamically linked C++ runtime has
  least room, the sweep takes finer steps.
- Each grid's space refused by the system in turn (strace's injection of
  ENOMEM into the one mmap that reserves it, found in a trace of the run),
  in both modes: one "Not enough memory for the image grids." line, exit 1,
  no image.
- Huge pages asked for (madvise MADV_HUGEPAGE, traced) only over grid space
  that the run fills: the raw and processed grids of 1201 profiles of 1201,
  the raw grid alone of 1201 profiles of 10 (the processed grid uses 11 of
  its rows), neither for 50 profiles.
- Each growth of the C library's heap refused in turn, the later ones and
  every mapping with it (strace, the addresses kept fixed by setarch -R), in
  both modes: the grids' tables and the streams' storage that malloc could
  not give end the run with one "Not enough memory" line and no image.
- A 256 KiB stack (ulimit -s 256), and a quarter of it (ulimit -s 64):
  both conversions succeed with the right image at each.
- Standard output and error closed: names the output prompt refuses (a
  directory, a file in a missing directory, a name of 45 bytes, two devices)
  leave nothing behind, no file of the run takes the place of a standard
  stream, and the image is right and the only new file in the folder.
- Standard input, output and error all closed: the run ends with status 1
  and leaves no file.
- Standard output and error on a non-blocking pipe of one page, read late
  and slowly: every byte of the console text and of the reasons on standard
  error arrives, in order.
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import harness
from harness import check



def run(argv, cwd, stdin_path=None, answers=b"", limits=(), close=(), env=None):
    """Runs the converter; returns (status, stderr bytes). A status below 0
    is the signal that ended the run."""
    def prepare():
        for which, value in limits:
            resource.setrlimit(which, (value, value))
        for fd in close:
            os.close(fd)

    with tempfile.TemporaryFile() as err:
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.PIPE
        child = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                                 stderr=err, preexec_fn=prepare, env=env)
        if stdin_path:
            stdin.close()
        else:
            try:
                child.stdin.write(answers)
                child.stdin.close()
            except BrokenPipeError:
                pass
        code = child.wait()
        err.seek(0)
        return code, err.read()


def peak_after_mode_line(command, cwd, rest):
    """Runs mode 1 with `rest` after the mode key on the same line, and
    returns (the converter's peak resident memory in KiB, its status). The
    peak is read from /proc while the run waits at the output name prompt,
    after it has read the whole mode line: this is the converter's own
    figure, where getrusage of a child of this script would count the
    script's pages that the fork shared until the exec."""
    child = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)

    def answer():
        child.stdin.write(b"\n1" + rest + b"\nin.dem\n")
        child.stdin.flush()

    writer = threading.Thread(target=answer)
    writer.start()
    shown = b""
    while b"Input the name of the output TGA file" not in shown:
        piece = child.stdout.read1(65536)
        if not piece:
            break
        shown = (shown + piece)[-4096:]
    writer.join()
    peak = None
    with open("/proc/%d/status" % child.pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1])
    child.stdin.write(b"out.tga\n")
    child.stdin.close()
    child.stdout.read()
    return peak, child.wait()


def elf_class_32(converter):
    with open(converter, "rb") as f:
        head = f.read(5)
    return head[:4] == b"\x7fELF" and head[4] == 1


def fcntl_call(converter):
    """The system call of fcntl: fcntl64 in a 32-bit x86 Linux ELF."""
    return "fcntl64" if elf_class_32(converter) else "fcntl"


def mmap_call(converter):
    """The system call that maps memory: mmap2 in a 32-bit x86 Linux ELF."""
    return "mmap2" if elf_class_32(converter) else "mmap"


def grid_reservations(command, work, answers, lengths):
    """The numbers, counted from 1 among the run's mmap calls, of the
    anonymous mappings whose length is one of `lengths` (the grids' spaces;
    the C runtime's own mappings, in a dynamically linked build, have other
    lengths)."""
    log = os.path.join(work, "mmap.log")
    call = mmap_call(command[-1])
    child = subprocess.run(["strace", "-o", log, "-e", "trace=" + call, "-e", "signal=none"] + command, cwd=work,
                           input=answers, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    numbers = []
    with open(log) as f:
        calls = [line for line in f if line.startswith(call + "(")]
    os.remove(log)
    for number, line in enumerate(calls, 1):
        fields = line.split(", ")
        if len(fields) > 3 and "MAP_ANONYMOUS" in fields[3] and int(fields[1]) in lengths:
            numbers.append(number)
    return child.returncode, numbers


def each_grid_refused(command, work, small):
    """Every grid whose space is a mapping of its own, refused in turn: the
    raw and processed grids of mode 1 (its image grid takes the raw grid's
    space), and in mode 2 both image grids as well (the stitched grid takes
    the raw grid's space)."""
    if not shutil.which("strace"):
        harness.skip("each grid's space refused", "strace is not installed")
        return
    os.symlink(small, os.path.join(work, "grid.dem"))
    out = os.path.join(work, "grid.tga")
    # 50 profiles: each import or image grid reserves 1501 x 51 bytes; a
    # stitch's raw grid has room for the stitched grid, 1501 x 1501.
    lengths = {1501 * 51, 1501 * 1501}
    for mode, answers, grids in (("mode 1", b"\n1\ngrid.dem\ngrid.tga\n", 2),
                                 ("mode 2", b"\n2\ngrid.dem\ngrid.dem\ngrid.tga\n", 4)):
        status, numbers = grid_reservations(command, work, answers, lengths)
        check("%s: the traced run exits 0 (got %d)" % (mode, status), status == 0)
        check("%s: the trace shows a mapping for each of the %d grids of their own space: %s" % (mode, grids, numbers),
              len(numbers) == grids)
        os.remove(out)
        for number in numbers:
            call = mmap_call(command[-1])
            status, err = run(["strace", "-o", "/dev/null", "-e", "trace=" + call, "-e", "signal=none",
                               "-e", "inject=%s:error=ENOMEM:when=%d" % (call, number)] + command, work,
                              answers=answers)
            got = size_of(out)
            check("%s, mmap %d refused: status %d, stderr %r, image %s" % (mode, number, status, err[:200], got),
                  status == 1 and err == b"Not enough memory for the image grids.\n" and not got)
            if got is not None:
                os.remove(out)
    os.remove(os.path.join(work, "grid.dem"))


def huge_page_requests(command, work, answers):
    """The run's status and how many madvise calls asked for huge pages."""
    log = os.path.join(work, "madvise.log")
    child = subprocess.run(["strace", "-o", log, "-e", "trace=madvise", "-e", "signal=none"] + command, cwd=work,
                           input=answers, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(log) as f:
        asked = sum(1 for line in f if line.startswith("madvise(") and "MADV_HUGEPAGE" in line)
    os.remove(log)
    return child.returncode, asked


def huge_pages_where_filled(command, work, demgen):
    """Huge pages cost a whole 2 MiB at their first touch: each asked for
    must be space the run fills, not rows a grid's shape merely allows."""
    if not shutil.which("strace"):
        harness.skip("huge pages where grids are filled", "strace is not installed")
        return
    subprocess.run([demgen, "--profiles", "1201", "--length", "10", os.path.join(work, "short.dem")], check=True)
    for dem, expected in (("big.dem", 2), ("short.dem", 1), ("in.dem", 0)):
        status, asked = huge_page_requests(command, work, b"\n1\n%s\nhuge.tga\n" % dem.encode())
        check("%s: huge pages asked for %d times (%d expected), status %d" % (dem, asked, expected,
                                                                              status),
              status == 0 and asked == expected)
        os.remove(os.path.join(work, "huge.tga"))
    os.remove(os.path.join(work, "short.dem"))


# The C library's heap grown by exactly what each request needs, and no
# request given a mapping of its own: every table and stream storage that
# malloc takes after the start then moves the break (glibc reads this;
# another C library ignores it, and the refusals fall where its heap grows).
HEAP_TUNABLES = "glibc.malloc.top_pad=0:glibc.malloc.mmap_threshold=33554432"


def pages(address):
    """The pages from 0 that reach `address`."""
    size = os.sysconf("SC_PAGE_SIZE")
    return (address + size - 1) // size


def heap_growths(command, work, answers, env):
    """The calls that move the break onto a page not yet mapped, from the
    program's first call of its own (main's look at standard input, an
    fcntl) on: as (their number among the run's brk calls, the break before
    them, the number among its mmap calls of the next mmap), from a trace
    with the addresses kept fixed (setarch -R). A move within the page
    already mapped needs no memory, and the kernel never refuses it; the C
    runtime's own start is no part of the program."""
    log = os.path.join(work, "brk.log")
    call, fcntl = mmap_call(command[-1]), fcntl_call(command[-1])
    subprocess.run(["setarch", "-R", "strace", "-o", log, "-e", "trace=brk,%s,%s" % (call, fcntl), "-e",
                    "signal=none"] + command,
                   cwd=work, input=answers, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    growths, brks, mmaps, current, in_main = [], 0, 0, None, False
    with open(log) as f:
        for line in f:
            if line.startswith(fcntl + "(0, F_GETFD"):
                in_main = True
            elif line.startswith(call + "("):
                mmaps += 1
            elif line.startswith("brk("):
                brks += 1
                wanted, result = line[4:line.index(")")], line.rsplit("= ", 1)[1].split()[0]
                if in_main and wanted != "NULL" and pages(int(wanted, 16)) > pages(int(current, 16)):
                    growths.append((brks, current, mmaps + 1))
                current = result
    os.remove(log)
    return growths


def each_heap_growth_refused(command, work, out, modes, reference):
    """Each growth of the heap refused in turn, and every later one, with
    every mapping from there on (where malloc would turn when the break
    cannot move): the kernel then leaves the break where it is, which is what
    strace returns. The tables of the grids and the streams' storage come
    from malloc: each refusal ends the run with one "Not enough memory" line
    and no image, or the run makes its image; none ends by a signal."""
    if not shutil.which("strace") or not shutil.which("setarch"):
        harness.skip("each growth of the heap refused", "strace or setarch is not installed")
        return
    env = dict(os.environ, GLIBC_TUNABLES=HEAP_TUNABLES)
    if subprocess.run(["setarch", "-R", "true"]).returncode != 0:
        harness.skip("each growth of the heap refused", "setarch -R cannot keep the addresses fixed here")
        return
    call = mmap_call(command[-1])
    for what, answers in modes.items():
        growths = heap_growths(command, work, answers, env)
        check("%s: the trace shows the heap growing: %s" % (what, growths), len(growths) >= 3)
        for number, kept, first_mmap in growths:
            if os.path.exists(out):
                os.remove(out)
            status, err = run(["setarch", "-R", "strace", "-o", "/dev/null", "-e", "trace=brk," + call, "-e",
                               "signal=none", "-e", "inject=brk:retval=%s:when=%d+" % (kept, number), "-e",
                               "inject=%s:error=ENOMEM:when=%d+" % (call, first_mmap)] + command, work,
                              answers=answers, env=env)
            got = size_of(out)
            image = None
            if got:
                with open(out, "rb") as f:
                    image = f.read()
            # strace's own note on a return value wider than a 32-bit
            # process would take is no line of the run's.
            lines = [line for line in err.decode("latin-1").splitlines() if not line.startswith("strace: ")]
            check("%s, heap growth %d refused: status %d, stderr %r, image %s" % (what, number, status, err[:200], got),
                  (status == 0 and image == reference[what]) or
                  (status == 1 and len(lines) == 1 and "Not enough memory" in lines[0] and not got))
        if os.path.exists(out):
            os.remove(out)


def size_of(path):
    return os.path.getsize(path) if os.path.exists(path) else None


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    converter, demgen, data = (os.path.abspath(a) for a in sys.argv[1:])
    work = tempfile.mkdtemp(prefix="orvelan-limits.")
    try:
        return tests(converter, demgen, data, work)
    finally:
        shutil.rmtree(work)


def tests(converter, demgen, data, work):
    command = harness.converter_command(converter)
    small = os.path.join(data, "geo_50x40.dem")
    subprocess.run([demgen, "--profiles", "1201", "--length", "1201", os.path.join(work, "big.dem")],
                   check=True)
    subprocess.run([demgen, "--profiles", "600", "--length", "1201", os.path.join(work, "half.dem")],
                   check=True)
    out = os.path.join(work, "out.tga")
    modes = {
        "mode 1, 1201 x 1201": b"\n1\nbig.dem\nout.tga\n",
        "mode 2, 600 + 600 x 1201": b"\n2\nhalf.dem\nhalf.dem\nout.tga\n",
    }
    reference = {}
    for what, answers in modes.items():
        status, _ = run(command, work, answers=answers)
        check("%s: an unlimited run exits 0 (got %d)" % (what, status), status == 0)
        with open(out, "rb") as f:
            reference[what] = f.read()
        os.remove(out)

    os.symlink(small, os.path.join(work, "in.dem"))
    if harness.emulated():
        harness.skip("memory, address-space and stack limits, the grids' mappings refused",
                     "under the emulator (%s) they would measure and bound the emulator, not the converter"
                     % " ".join(harness.emulator()))
    else:
        limited_runs(command, work, out, modes, reference, small)
        huge_pages_where_filled(command, work, demgen)

    # Standard output and error closed: the run goes on unseen and makes its
    # image, and no other file appears (an image that took number 1 would be
    # refused as a standard stream). The names refused first each open,
    # look at or pass over a file without leaving one: a directory, a file in
    # a directory that does not exist, a line too long for a name (a file
    # under its first 39 bytes would be one nobody named), two devices.
    status, _ = run(command, work, answers=b"\n1\nin.dem\nsmall.tga\n")
    check("in.dem to small.tga: an unlimited run exits 0 (got %d)" % status, status == 0)
    with open(os.path.join(work, "small.tga"), "rb") as f:
        small_image = f.read()
    os.remove(os.path.join(work, "small.tga"))
    folder = os.path.join(work, "folder")
    os.mkdir(folder)
    long_name = b"n" * 41 + b".tga"
    refused = [b"folder", b"missing/out.tga", long_name, b"/dev/zero", b"/dev/tty"]
    before = sorted(os.listdir(work))
    status, _ = run(command, work, answers=b"\n1\nin.dem\n" + b"\n".join(refused) + b"\nout.tga\n",
                    close=(1, 2))
    image = None
    if os.path.exists(out):
        with open(out, "rb") as f:
            image = f.read()
    check("stdout and stderr closed, refused names first: status %d, image %s bytes"
          % (status, None if image is None else len(image)), status == 0 and image == small_image)
    check("stdout and stderr closed: the folder holds %s" % sorted(os.listdir(work)), sorted(os.listdir(work)) == sorted(before + ["out.tga"]))
    check("stdout and stderr closed: the directory holds %s" % os.listdir(folder), os.listdir(folder) == [])
    if os.path.exists(out):
        os.remove(out)
    os.rmdir(folder)

    # Every standard stream closed: input ends before the first answer, so
    # the run ends early, and nothing it opened on their numbers is left.
    before = sorted(os.listdir(work))
    status, _ = run(command, work, close=(0, 1, 2))
    check("stdin, stdout and stderr closed: status %d, not 1" % status, status == 1)
    check("stdin, stdout and stderr closed: the folder holds %s" % sorted(os.listdir(work)), sorted(os.listdir(work)) == before)

    slow_non_blocking_pipe(command, work)
    return harness.finish("limits")


def limited_runs(command, work, out, modes, reference, small):
    """The runs under limits: the peak memory of a long mode line, the
    address-space sweep, each grid's mapping refused and the small stacks."""
    # The rest of the mode line is never used: 50 MB of it must not be held.
    peak, status = peak_after_mode_line(command, work, b"x" * (50 * 1000 * 1000))
    print("peak memory with 50 MB after the mode key: %s KiB" % peak)
    check("50 MB after the mode key: status %d, image %s" % (status, size_of(out)), status == 0 and size_of(out) == 786 + 50 * 40)
    check("50 MB after the mode key: peak memory %s KiB, not a few MB" % peak, peak is not None and peak < 4 * 1024)
    os.remove(out)

    # The address-space sweep, upward in steps of 32 KiB, of 8 KiB over the
    # 128 KiB above the start.
    step = 32
    fine_step, fine_span = 8, 128
    top = 256 * 1024
    for what, answers in modes.items():
        started = None
        outcome = "found no successful run below %d KiB" % top
        limit = step
        while limit < top:
            status, err = run(command, work, answers=answers,
                                 limits=[(resource.RLIMIT_AS, limit * 1024)])
            got = size_of(out)
            if started is None and status not in (0, 1, -signal.SIGABRT):
                # The C runtime itself cannot start: it dies of a signal, or
                # says so and exits 127. An abort is the converter's own end
                # (the C++ runtime's, for memory it could not have), never that.
                limit += step
                continue
            if started is None:
                started = limit
            label = "%s under ulimit -v %d" % (what, limit)
            if status == 0:
                with open(out, "rb") as f:
                    right = check(label + ": exit 0 but not the right image", f.read() == reference[what])
                outcome = ("succeeds at %d KiB" if right else "exits 0 with a wrong image at %d KiB") % limit
                break
            lines = err.decode("latin-1").splitlines()
            ok = status == 1 and len(lines) == 1 and "Not enough memory" in lines[0] and not got
            if not check("%s: status %d, stderr %r, image %s" % (label, status, err[:200], got), ok):
                outcome = "stopped on a failure at %d KiB (status %d)" % (limit, status)
                break
            if got is not None:
                os.remove(out)
            limit += fine_step if limit < started + fine_span else step
        print("%s: starts at ulimit -v %s, %s" % (what, started, outcome))
        check(what + ": the sweep found no successful run", started is not None and limit < top)
        if os.path.exists(out):
            os.remove(out)

    each_grid_refused(command, work, small)
    each_heap_growth_refused(command, work, out, modes, reference)

    # Both modes need about 16 KiB of stack. 256 KiB is what the program
    # promises; a quarter of that still has room to spare, but not for a
    # large member back on the stack: the converter object holds three file
    # streams whose 64 KiB buffers live on the heap, and the gray table of a
    # DEM (about 170 KiB) lives in static storage.
    for kib in (256, 64):
        for what, answers in modes.items():
            status, err = run(command, work, answers=answers,
                              limits=[(resource.RLIMIT_STACK, kib * 1024)])
            image = None
            if os.path.exists(out):
                with open(out, "rb") as f:
                    image = f.read()
                os.remove(out)
            check("%s under ulimit -s %d: status %d, image %s bytes, stderr %r"
                  % (what, kib, status, None if image is None else len(image), err[:200]), status == 0 and image == reference[what])


def slow_non_blocking_pipe(command, work):
    """Standard output and error on one pipe that another program made
    non-blocking: a full pipe refuses each write (EAGAIN) until its reader
    catches up, and none of the text may be lost for it. A line of 2999 wrong
    keys makes 3000 retry lines, some 150 KB, in the pieces the console
    gathers; a thousand names that do not open then give as many reasons on
    standard error, which meet the full pipe as well. The reader starts late
    and takes a little at a time."""
    answers = b"x" * 2999 + b"\n1\n" + b"nope.dem\n" * 1000 + b"in.dem\nslow.tga\n"
    reference = subprocess.run(command, cwd=work, input=answers, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=harness.GUARD_SECONDS).stdout
    read_end, write_end = os.pipe()
    try:
        import fcntl
        if hasattr(fcntl, "F_SETPIPE_SZ"):
            fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        child = subprocess.Popen(command, cwd=work, stdin=subprocess.PIPE, stdout=write_end, stderr=write_end)
    finally:
        os.close(write_end)
    child.stdin.write(answers)
    child.stdin.close()
    got = bytearray()
    time.sleep(0.5)  # the writer meets a full pipe meanwhile
    while True:
        piece = os.read(read_end, 1024)
        if not piece:
            break
        got += piece
        time.sleep(0.001)
    os.close(read_end)
    status = child.wait(timeout=harness.GUARD_SECONDS)
    check("a slow non-blocking standard output: status %d, not 0" % status, status == 0)
    check("a slow non-blocking standard output: %d bytes of the %d of a plain pipe, in order"
          % (len(got), len(reference)), bytes(got) == reference)
    check("a slow non-blocking standard output: the text ends with Done", got.endswith(b"\nDone\n"))


if __name__ == "__main__":
    sys.exit(main())
