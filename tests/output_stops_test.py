#!/usr/bin/python3
"""Stops during the image output: a signal at any point of the write, every
terminating signal before and after the close, and a run held at its header
write while a second names the same file.

    output_stops_test.py CONVERTER DEMGEN    (exit 77 without strace)
"""
import os
import resource
import signal
import subprocess
import sys
import time

import harness
import output_faults
from harness import check
from output_faults import (COMMAND, GUARD_SECONDS, STRACE, TRACED_ENV, answers_for, calls_of, converter,
                          no_reader_takes_it, output_calls, read, size, strace_run, syscall)


def stop_signals(d, refs):
    """A stop at the first, a middle and the last pixel write and at the
    header write: SIGTERM, SIGINT and SIGHUP leave an empty file and end the
    run by their own signal; SIGKILL leaves a file without a header."""
    for mode in (1, 2):
        calls = output_calls(d, mode)
        writes = calls["write"]
        if not check(f"mode {mode}: the trace shows the image's writes", len(writes) >= 3, str(calls)):
            continue
        check(f"mode {mode}: one write at the start of the file, the last", len(calls["pwrite64"]) == 1, str(calls))
        points = {"first write": ("write", writes[0]), "middle write": ("write", writes[len(writes) // 2]),
                  "last write": ("write", writes[-1])}
        if calls["pwrite64"]:
            points["header write"] = ("pwrite64", calls["pwrite64"][0])
        for point, (call, when) in points.items():
            for sig in ("SIGKILL", "SIGTERM", "SIGINT", "SIGHUP"):
                what = f"mode {mode}: {sig} at the {point}"
                r = strace_run(d, answers_for(mode, "out.tga"), [f"{syscall(call)}:signal={sig}:when={when}"])
                out = os.path.join(d, "out.tga")
                check(what + ": the run ends by that signal", r.status == -getattr(signal, sig),
                      f"status {r.status}, stderr {r.err!r}")
                check(what + ": nothing on standard error", r.err == "", r.err)
                if sig == "SIGKILL":
                    check(what + ": no reader takes the file for an image", no_reader_takes_it(out),
                          read(out)[:18].hex())
                else:
                    check(what + ": the file is empty", size(out) == 0, f"size {size(out)}")
        # The same run untouched gives the reference image: the trace itself
        # changes nothing.
        r = strace_run(d, answers_for(mode, "out.tga"), ["getpid:error=EPERM:when=65535"])
        check(f"mode {mode}: a traced run gives the whole image",
              r.status == 0 and read(os.path.join(d, "out.tga")) == refs[mode])


# Every other signal whose default action ends a process, by number: those
# that end it plainly, those that also dump core (sent from outside here),
# and the first and last real-time signals.
TERMINATING = [getattr(signal, name) for name in (
    "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR", "SIGSTKFLT",
    "SIGXCPU", "SIGABRT", "SIGBUS", "SIGFPE", "SIGILL", "SIGSEGV", "SIGSYS", "SIGTRAP") if hasattr(signal, name)]
TERMINATING += [signal.SIGRTMIN, signal.SIGRTMAX]
# Those that an emulator such as qemu takes for itself when they come from
# outside: what reaches the converter then is not what was sent.
EMULATOR_OWN = [signal.SIGSEGV, signal.SIGBUS, signal.SIGRTMIN]


def every_terminating_signal(d, refs):
    """Each terminating signal at a middle pixel write leaves an empty file;
    the same signal at the console write that carries the closing prompt,
    the first once the image is closed, or at the last console write leaves
    the whole image. Either way the run ends by that signal."""
    # The core-dumping signals are to end the run, not to fill the disk.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    writes = output_calls(d, 1)["write"]
    trace = calls_of(d, answers_for(1, "out.tga"))
    opened = [k for k, c in enumerate(trace) if c.name == "openat" and '"out.tga"' in c.args]
    closed = [k for k, c in enumerate(trace) if opened and k > opened[-1] and c.name == "close"
              and c.first == str(trace[opened[-1]].result)]
    after_close = [c.ordinal for c in trace[closed[0] + 1:] if c.name == "write" and c.first == "1"] if closed else []
    if not check("the trace shows the image's writes and close, and the console's writes after it",
                 writes and len(after_close) >= 2, f"{writes} {closed} {after_close}"):
        return
    out = os.path.join(d, "out.tga")
    for sig in TERMINATING:
        if harness.emulated() and sig in EMULATOR_OWN:
            harness.skip(f"signal {sig} ({signal.Signals(sig).name})",
                         "under the emulator it is the emulator's own: a fault of its translated code "
                         "(SIGSEGV, SIGBUS) or a signal that qemu keeps for itself (the first real-time one)")
            continue
        points = (("a middle pixel write", writes[len(writes) // 2]), ("the closing prompt", after_close[0]),
                  ("the last console write", after_close[-1]))
        for point, when in points:
            what = f"signal {sig} ({signal.Signals(sig).name}) at {point}"
            r = strace_run(d, answers_for(1, "out.tga"), [f"write:signal={sig}:when={when}"])
            check(what + ": the run ends by that signal", r.status == -sig, f"status {r.status}, stderr {r.err!r}")
            if when in after_close:
                check(what + ": the image is whole", read(out) == refs[1], f"size {size(out)}")
            else:
                check(what + ": the file is empty", size(out) == 0, f"size {size(out)}")
    # A signal that the shell set to be ignored (nohup, trap '' USR1) stays
    # ignored: the run goes on through it and finishes its image.
    argv = ["/bin/sh", "-c", "trap '' USR1 && exec \"$@\"", "sh", STRACE, "-o", "/dev/null",
            "-e", f"inject=write:signal=SIGUSR1:when={writes[len(writes) // 2]}"] + COMMAND
    r = output_faults.run(argv, answers_for(1, "out.tga"), d)
    check("SIGUSR1 ignored from the start, at a middle pixel write: the run finishes its image",
          r.status == 0 and read(out) == refs[1], f"status {r.status}, size {size(out)}, stderr {r.err!r}")


def two_runs_at_once(d, refs):
    """The first run is held at its header write while a second names the
    same file: the second is refused at its prompt, the first comes out whole."""
    out = os.path.join(d, "out.tga")
    if os.path.exists(out):
        os.unlink(out)
    with open(os.path.join(d, "answers.txt"), "w") as f:
        f.write(answers_for(1, "out.tga"))
    with open(os.path.join(d, "answers.txt")) as answers:
        first = subprocess.Popen([STRACE, "-o", "/dev/null", "-e", "inject=pwrite64:delay_enter=3000000"] + COMMAND,
                                 cwd=d, stdin=answers, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=TRACED_ENV)
    deadline = time.time() + GUARD_SECONDS
    while (size(out) or 0) < len(refs[1]) and time.time() < deadline:
        time.sleep(0.02)
    second = converter("1\nsmall.dem\nout.tga\nother.tga\n", d)
    first_out, first_err = first.communicate(timeout=GUARD_SECONDS)
    check("two runs: the first finishes", first.returncode == 0 and first_err == b"", first_err)
    check("two runs: the first's image is whole", read(out) == refs[1])
    check("two runs: the second is refused at its prompt",
          "**Cannot openout.tga**\nPlease try again.\n" in second.out and second.status == 0,
          f"status {second.status}: {second.err}")
    check("two runs: the reason names the other conversion",
          second.err_lines() == ['Cannot open "out.tga": it is being written by another conversion.'], second.err)
    check("two runs: the second writes the next name", size(os.path.join(d, "other.tga")) == 786 + 20)


if __name__ == "__main__":
    sys.exit(output_faults.main("output_stops_test", [stop_signals, every_terminating_signal, two_runs_at_once], needs_strace=True))
