#!/usr/bin/python3
"""The DEM input and the console input under faults, end to end: reads made
to fail or to be interrupted in each pass, a DEM rewritten between its two
passes, a DEM another conversion reads named as an output, an image whose
name is lost before the close, standard input made non-blocking.

    input_faults_test.py CONVERTER DEMGEN    (exit 77 without strace)

A run is held where a case needs it by a SIGSTOP that strace delivers after
a chosen call; the case changes the files, then lets the run go on.
"""
import collections
import os
import signal
import subprocess
import sys
import time

import output_faults
from harness import check
from output_faults import (COMMAND, GUARD_SECONDS, STRACE, TRACED_ENV, answers_for, converter, read, size,
                           strace_run, syscall)

DEM = "big.dem"
EIO_LINE = "Cannot read big.dem: Input/output error."

# The calls that read a DEM and describe it, by the names this machine's C
# library makes them under (fstat is newfstatat in newer ones). The ways to
# describe a file differ between architectures' tables (riscv64 has no
# fstat64): strace is told to pass over those its table lacks ("?").
DEM_CALLS = ("openat", "pread64", "fstat", "fstat64", "newfstatat", "statx", syscall("fcntl"), "flock", "close")
DESCRIBING = ("fstat", "fstat64", "newfstatat", "statx")
DEM_TRACE = ",".join(("?" + c if c in DESCRIBING else c) for c in DEM_CALLS)


def traced(d, answers, injects=()):
    """A run under strace with `injects`, and the calls it made of DEM_CALLS,
    each with its ordinal among the calls of its name (what when= counts)."""
    log = os.path.join(d, "input.log")
    r = strace_run(d, answers, injects, log=log, trace=DEM_TRACE)
    calls = output_faults.calls_in(log)
    return r, calls


def on_dems(calls):
    """The calls on the descriptors that opened the DEM, each with the file
    (1 or 2, in the order of the opens) and the pass (1 or 2: a read at
    offset 0 starts one) it belongs to."""
    open_fds, opened, passes, mine = {}, 0, collections.Counter(), []
    for c in calls:
        if c.name == "openat" and f'"{DEM}"' in c.args and c.result >= 0:
            opened += 1
            open_fds[str(c.result)] = opened
        elif c.first in open_fds:
            which = open_fds[c.first]
            if c.name == "pread64" and c.args.rstrip().endswith(", 0"):
                passes[which] += 1
            mine.append((which, passes[which], c))
            if c.name == "close":
                del open_fds[c.first]
    return mine


def stat_call(mine):
    names = [c.name for _, _, c in mine if "stat" in c.name]
    return names[0] if names else "newfstatat"


def read_faults(d, refs):
    """EIO at the first read, in the middle of each pass, at the read that
    finds the end: one line naming the file and the reason, exit 1, the output
    left empty, and not one read of the DEM after the failed one. EINTR and
    EAGAIN at a read of each pass: the read is made again, the image whole."""
    for mode in (1, 2):
        _, calls = traced(d, answers_for(mode, "out.tga"))
        mine = on_dems(calls)
        reads = collections.defaultdict(list)
        for which, pass_no, c in mine:
            if c.name == "pread64":
                reads[which, pass_no].append(c)
        files = (1,) if mode == 1 else (1, 2)
        if not check(f"mode {mode}: the trace shows two passes of each file",
                     all(len(reads[f, p]) >= 3 for f in files for p in (1, 2)), str({k: len(v) for k, v in reads.items()})):
            continue
        last = files[-1]
        points = {"the first read": reads[1, 1][0]}
        for f in files:
            for p in (1, 2):
                points[f"a read of pass {p} of file {f}"] = reads[f, p][len(reads[f, p]) // 2]
        points[f"the read that finds the end of file {last}"] = reads[last, 2][-1]
        for point, c in points.items():
            what = f"mode {mode}: EIO at {point}"
            r, after = traced(d, answers_for(mode, "out.tga"), [f"pread64:error=EIO:when={c.ordinal}"])
            check(what + ": exit 1, one line", r.status == 1 and r.err_lines() == [EIO_LINE], f"{r.status} {r.err!r}")
            check(what + ": the output is left empty", size(os.path.join(d, "out.tga")) == 0)
            later = [a for _, _, a in on_dems(after) if a.name == "pread64" and a.ordinal > c.ordinal]
            check(what + ": no read of the DEM after it", not later, str(later[:3]))
        for errno_name in ("EINTR", "EAGAIN"):
            for p in (1, 2):
                c = reads[last, p][1]
                r = strace_run(d, answers_for(mode, "out.tga"), [f"pread64:error={errno_name}:when={c.ordinal}"])
                check(f"mode {mode}: {errno_name} at a read of pass {p}: the whole image",
                      r.status == 0 and r.err == "" and read(os.path.join(d, "out.tga")) == refs[mode], r.err)


def open_faults(d, refs):
    """A failed fstat or fcntl at the DEM's open refuses the name at the
    prompt with the system's reason, and the next name is taken; a failed
    fstat at the rewind for the second pass ends the run and says so."""
    answers = "1\nbig.dem\nbig.dem\nout.tga\n"
    _, calls = traced(d, answers)
    mine = on_dems(calls)
    stat = stat_call(mine)
    stats = [c for _, _, c in mine if c.name == stat]
    getfl = [c for _, _, c in mine if c.name == syscall("fcntl") and "F_GETFL" in c.args]
    if not check("the trace shows the open's fstat and fcntl and the rewind's fstat", len(stats) >= 2 and getfl,
                 str(mine[:8])):
        return
    for what, inject in (("fstat", f"{stat}:error=EIO:when={stats[0].ordinal}"),
                         ("fcntl(F_GETFL)", f"{syscall('fcntl')}:error=EIO:when={getfl[0].ordinal}")):
        r = strace_run(d, answers, [inject])
        what = f"a failed {what} at the open"
        check(what + ": the name refused with the reason, the next one taken",
              r.status == 0 and r.err_lines() == ['Cannot open "big.dem": Input/output error.'] and
              "**Cannot openbig.dem**" in r.out, f"{r.status} {r.err!r}")
        check(what + ": the whole image", read(os.path.join(d, "out.tga")) == refs[1])
    _, calls = traced(d, answers_for(1, "out.tga"))
    rewind = [c for _, p, c in on_dems(calls) if c.name == stat][-1]
    r = strace_run(d, answers_for(1, "out.tga"), [f"{stat}:error=EIO:when={rewind.ordinal}"])
    check("a failed fstat at the rewind: exit 1, the line says so",
          r.status == 1 and r.err_lines() ==
          ["Cannot read big.dem again for the second pass over its profiles: Input/output error."], f"{r.status} {r.err!r}")
    check("a failed fstat at the rewind: the output is left empty", size(os.path.join(d, "out.tga")) == 0)


class held_run:
    """The converter under strace, stopped by SIGSTOP after the call `inject`
    names (a signal=SIGSTOP injection) until resume(). strace's log says
    when the stop has come and when the SIGCONT has reached the run."""

    def __init__(self, d, answers, inject):
        self.log = os.path.join(d, "held.log")
        if os.path.exists(self.log):
            os.unlink(self.log)
        self.answers = open(os.path.join(d, "held_answers.txt"), "w+")
        self.answers.write(answers)
        self.answers.seek(0)
        self.tracer = subprocess.Popen([STRACE, "-o", self.log, "-e", "trace=pread64,pwrite64", "-e",
                                        "inject=" + inject] + COMMAND, cwd=d, stdin=self.answers,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=TRACED_ENV)
        self.pid = None
        deadline = time.time() + GUARD_SECONDS
        while time.time() < deadline and self.tracer.poll() is None and not self.logged("stopped by SIGSTOP"):
            time.sleep(0.01)
        if self.logged("stopped by SIGSTOP"):
            with open(f"/proc/{self.tracer.pid}/task/{self.tracer.pid}/children") as f:
                self.pid = int(f.read().split()[0])

    def logged(self, text):
        try:
            with open(self.log) as f:
                return text in f.read()
        except OSError:
            return False

    def stopped(self):
        return self.pid is not None

    def resume(self):
        # A SIGCONT that reaches the run before strace has set it waiting is
        # lost: it is sent again until strace has seen one.
        deadline = time.time() + GUARD_SECONDS
        while self.pid is not None and self.tracer.poll() is None and not self.logged("SIGCONT") and \
                time.time() < deadline:
            os.kill(self.pid, signal.SIGCONT)
            time.sleep(0.02)
        out, err = self.tracer.communicate(timeout=GUARD_SECONDS)
        self.answers.close()
        self.status, self.out, self.err = self.tracer.returncode, out.decode("latin-1"), err.decode("latin-1")
        return self


def changed_between_passes(d, refs):
    """The DEM rewritten in place while the run stands between its passes
    (another size, or one byte changed in the same size) ends the run with a
    line that says so; a DEM whose name is removed or renamed over meanwhile
    is still read whole from the file opened."""
    changed = f"{DEM} changed after the first pass over its profiles: the second pass would read another file."
    for mode in (1, 2):
        _, calls = traced(d, answers_for(mode, "out.tga"))
        first_pass = [c for which, p, c in on_dems(calls) if which == 1 and p == 1 and c.name == "pread64"]
        if not check(f"mode {mode}: the trace shows the first pass", first_pass):
            continue
        when = first_pass[-1].ordinal
        for what, change, ends in (
                ("rewritten in place", lambda: write_bytes(d, DEM, read(os.path.join(d, "small.dem"))), True),
                ("changed in one byte", lambda: patch_byte(d, DEM), True),
                ("renamed over", lambda: os.replace(os.path.join(d, "small_copy.dem"), os.path.join(d, DEM)), False),
                ("removed", lambda: os.unlink(os.path.join(d, DEM)), False)):
            keep = read(os.path.join(d, DEM))
            write_bytes(d, "small_copy.dem", read(os.path.join(d, "small.dem")))
            run = held_run(d, answers_for(mode, "out.tga"), f"pread64:signal=SIGSTOP:when={when}")
            label = f"mode {mode}: the DEM {what} between the passes"
            if check(label + ": the run is held there", run.stopped()):
                change()
            run.resume()
            write_bytes(d, DEM, keep)
            if ends:
                check(label + ": exit 1, the line says so", run.status == 1 and run.err.splitlines() == [changed],
                      run.err)
                check(label + ": the output is left empty", size(os.path.join(d, "out.tga")) == 0)
            else:
                check(label + ": the whole image from the file opened",
                      run.status == 0 and run.err == "" and read(os.path.join(d, "out.tga")) == refs[mode], run.err)


def write_bytes(d, name, data):
    """Rewrites a file in place, as a program that opens it for writing does."""
    with open(os.path.join(d, name), "r+b" if os.path.exists(os.path.join(d, name)) else "wb") as f:
        f.write(data)
        f.truncate()


def patch_byte(d, name):
    with open(os.path.join(d, name), "r+b") as f:
        f.seek(2000)
        byte = f.read(1)
        f.seek(2000)
        f.write(b"7" if byte != b"7" else b"8")


def output_until(run, text):
    """What a running converter writes on standard output up to `text` (or
    to its end, if `text` never comes)."""
    seen = b""
    while text not in seen:
        chunk = os.read(run.stdout.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    return seen


def read_lock(d, refs):
    """A run that reads big.dem holds it: a second run that names big.dem as
    its output is refused with the reason, and writes the next name."""
    reader = subprocess.Popen(output_faults.COMMAND, cwd=d, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    reader.stdin.write(b"1\nbig.dem\n")
    reader.stdin.flush()
    seen = output_until(reader, b"output TGA file")
    if check("read lock: the first run asks for its output", b"output TGA file" in seen, seen[-200:]):
        keep = read(os.path.join(d, DEM))
        second = converter("1\nsmall.dem\nbig.dem\nother.tga\n", d)
        check("read lock: the second is refused at its prompt, the reason names the other conversion",
              second.status == 0 and "**Cannot openbig.dem**" in second.out and
              second.err_lines() == ['Cannot open "big.dem": it is being read by another conversion.'], second.err)
        check("read lock: the second writes the next name", size(os.path.join(d, "other.tga")) == 786 + 20)
        check("read lock: the DEM is untouched", read(os.path.join(d, DEM)) == keep)
    _, err = reader.communicate(timeout=GUARD_SECONDS)
    check("read lock: the first ends where its input ends", reader.returncode == 1 and
          err == b"Input ended before the name of the output TGA file was given.\n", err)
    # Once the reader has ended, the DEM may be an output like any file.
    keep = read(os.path.join(d, DEM))
    r = converter("1\nsmall.dem\nbig.dem\n", d)
    check("read lock: released at the end of the run", r.status == 0 and size(os.path.join(d, DEM)) == 786 + 20,
          r.err)
    write_bytes(d, DEM, keep)


def output_name_lost(d, refs):
    """The run held after its header write while the output's name is
    removed, its folder removed, or another file renamed over it: exit 1, one
    line saying so; the other file is left as it is, the image written is
    left empty wherever it went."""
    os.makedirs(os.path.join(d, "sub"), exist_ok=True)
    cases = (
        ("unlinked", "out.tga", lambda: os.unlink(os.path.join(d, "out.tga")),
         "its name was removed during the run; no image is under that name"),
        ("moved away", "out.tga", lambda: os.rename(os.path.join(d, "out.tga"), os.path.join(d, "moved.tga")),
         "its name was removed during the run; no image is under that name"),
        ("its folder removed", "sub/out.tga",
         lambda: (os.unlink(os.path.join(d, "sub", "out.tga")), os.rmdir(os.path.join(d, "sub"))),
         "its name was removed during the run; no image is under that name"),
        ("renamed over", "out.tga", lambda: os.replace(os.path.join(d, "other_file"), os.path.join(d, "out.tga")),
         "another file took its name during the run; that file is left as it is"),
    )
    for what, name, change, reason in cases:
        with open(os.path.join(d, "other_file"), "wb") as f:
            f.write(b"someone else's bytes")
        run = held_run(d, answers_for(1, name), f"pwrite64:signal=SIGSTOP:when=1")
        label = f"the output {what} before the close"
        if check(label + ": the run is held after the header write", run.stopped()):
            change()
        run.resume()
        check(label + ": exit 1, the line says so",
              run.status == 1 and run.err.splitlines() == [f"Cannot finish writing {name}: {reason}."], run.err)
        if what == "moved away":
            check(label + ": the image moved is left empty", size(os.path.join(d, "moved.tga")) == 0)
        if what == "renamed over":
            check(label + ": the other file is left as it is", read(os.path.join(d, "out.tga")) == b"someone else's bytes")
        os.makedirs(os.path.join(d, "sub"), exist_ok=True)
    # The same held run, nothing changed: the image is whole.
    run = held_run(d, answers_for(1, "out.tga"), "pwrite64:signal=SIGSTOP:when=1").resume()
    check("a held run with its name kept: the whole image",
          run.status == 0 and run.err == "" and read(os.path.join(d, "out.tga")) == refs[1], run.err)


def non_blocking_input(d, refs):
    """Standard input a pipe that another program made non-blocking: the run
    waits for the answers, written once it asks for the mode."""
    for mode in (1, 2):
        r, w = os.pipe()
        os.set_blocking(r, False)
        run = subprocess.Popen(output_faults.COMMAND, cwd=d, stdin=r, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        os.close(r)
        seen = output_until(run, b"enter '2'")
        os.write(w, answers_for(mode, "out.tga").encode())
        os.close(w)
        _, err = run.communicate(timeout=GUARD_SECONDS)
        check(f"mode {mode}: a non-blocking standard input is waited for: the whole image",
              run.returncode == 0 and err == b"" and read(os.path.join(d, "out.tga")) == refs[mode], err)


if __name__ == "__main__":
    sys.exit(output_faults.main("input_faults_test", [read_faults, open_faults, changed_between_passes, read_lock,
                                                      output_name_lost, non_blocking_input], needs_strace=True))
