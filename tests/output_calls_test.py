#!/usr/bin/python3
"""Failed calls during the image output: a close, a header write or a pixel
write that fails, a file-size limit below the image, and the emptying after
them: the file is emptied before one line says what the failure left.

    output_calls_test.py CONVERTER DEMGEN    (the strace cases skip without it)
"""
import os
import signal
import sys

import output_faults
from harness import check, skip
from output_faults import (CLOSING, answers_for, calls_of, converter, no_reader_takes_it, output_calls, read,
                          size, strace_run, syscall)


def size_limit(d, refs):
    """A file-size limit below the image: SIGXFSZ does not kill the run; the
    write fails, the file is emptied, one line says so, exit status 1."""
    for mode in (1, 2):
        r = converter(answers_for(mode, "out.tga"), d, prefix=["/bin/sh", "-c", 'ulimit -f 64 && exec "$@"'])
        what = f"mode {mode}: ulimit -f 64"
        check(what + ": exit status 1, no signal", r.status == 1, f"status {r.status}")
        check(what + ": one line naming the file", len(r.err_lines()) == 1 and "out.tga" in r.err, r.err)
        check(what + ": the file is empty", size(os.path.join(d, "out.tga")) == 0)


def failed_calls(d, refs):
    """A close or a header write that fails: the file is emptied (by name,
    for the close), then one line says so, exit status 1."""
    for mode in (1, 2):
        calls = output_calls(d, mode)
        for call, errno_name, message in (
                ("close", "EIO", "Cannot finish writing out.tga: Input/output error; it is left empty."),
                ("pwrite64", "ENOSPC", "Cannot finish writing out.tga: No space left on device; it is left empty."),
                ("write", "EIO", "Cannot write the image to out.tga: Input/output error; it is left empty.")):
            if not check(f"mode {mode}: the trace shows the image's {call}", calls[call], str(calls)):
                continue
            when = calls[call][-1]
            r = strace_run(d, answers_for(mode, "out.tga"), [f"{syscall(call)}:error={errno_name}:when={when}"])
            what = f"mode {mode}: {call} fails with {errno_name}"
            check(what + ": exit status 1", r.status == 1, f"status {r.status}")
            check(what + ": the one line", r.err_lines() == [message], r.err)
            check(what + ": the closing lines still come", r.out.endswith(CLOSING))
            check(what + ": the file is empty", size(os.path.join(d, "out.tga")) == 0,
                  f"size {size(os.path.join(d, 'out.tga'))}")


def emptied_before_the_line(d, refs):
    """A failure empties the output before its line goes out: a kill at the
    very write of the line finds the file empty already. (The line first
    would leave what the limit let through, or the whole image of the failed
    close.)"""
    out = os.path.join(d, "out.tga")
    closes = output_calls(d, 1)["close"]
    cases = [("a write past ulimit -f 64", [], 64)]
    if check("the trace shows the image's close", closes):
        cases.append(("a close that fails with EIO", [f"close:error=EIO:when={closes[-1]}"], None))
    for what, injects, limit in cases:
        line = output_calls(d, 1, injects, limit)["error line"]
        if not check(what + ": the trace shows the one error line", len(line) == 1, str(line)):
            continue
        r = strace_run(d, answers_for(1, "out.tga"), injects + [f"write:signal=SIGKILL:when={line[0]}"], limit)
        what += ", killed as its line is written"
        check(what + ": the run ends by SIGKILL", r.status == -signal.SIGKILL, f"status {r.status} {r.err!r}")
        check(what + ": the file is already empty", size(out) == 0, f"size {size(out)}")


def what_the_line_says(d, refs):
    """The line says what the failure left: a file that could be emptied is
    left empty, one that could not is said to be so. A close that fails once
    no second descriptor can be had (the duplicate refused with EMFILE)
    reaches the file by its name."""
    out = os.path.join(d, "out.tga")
    answers = answers_for(1, "out.tga")
    rows = []
    # The write past the limit, and the emptying after it refused.
    truncates = output_calls(d, 1, limit=64)["ftruncate"]
    if check("ulimit: the trace shows the emptying", len(truncates) == 2, str(truncates)):
        rows.append(("ulimit -f 64, the emptying fails with EIO", [f"{syscall('ftruncate')}:error=EIO:when={truncates[-1]}"], 64,
                     "Cannot write the image to out.tga: File too large; it could not be emptied.", None))
    closes = output_calls(d, 1)["close"]
    if check("the trace shows the image's close", closes):
        failed_close = [f"close:error=EIO:when={closes[-1]}"]
        dups = [c.ordinal for c in calls_of(d, answers, failed_close) if c.name == "fcntl" and "F_DUPFD" in c.args]
        if check("the trace shows the duplicate taken at the close", dups, str(dups)):
            failed_close.append(f"{syscall('fcntl')}:error=EMFILE:when={dups[-1]}")
            after = calls_of(d, answers, failed_close)
            opens = [c.ordinal for c in after if c.name == "openat" and '"out.tga"' in c.args]
            locks = [c.ordinal for c in after if c.name == "flock" and "LOCK_EX" in c.args]
            if check("the trace shows the open and lock by name", len(opens) == 2 and len(locks) == 2,
                     f"{opens} {locks}"):
                # An injected close leaves the descriptor open, and with it the
                # lock that a real failed close gives up: the lock by name is
                # answered as a file system without locks answers it.
                rows.append(("a failed close, emptied by name", failed_close + [f"flock:error=ENOLCK:when={locks[-1]}"],
                             None, "Cannot finish writing out.tga: Input/output error; it is left empty.", b""))
                rows.append(("a failed close, the name refused", failed_close + [f"openat:error=EACCES:when={opens[-1]}"],
                             None, "Cannot finish writing out.tga: Input/output error; it could not be emptied.",
                             refs[1]))
    for what, injects, limit, line, left in rows:
        r = strace_run(d, answers, injects, limit)
        check(what + ": exit status 1", r.status == 1, f"status {r.status}")
        check(what + ": the line says so", r.err_lines() == [line], r.err)
        if left is None:
            check(what + ": what the limit let through, with no header", 0 < size(out) < len(refs[1]) and
                  no_reader_takes_it(out), f"size {size(out)}")
        else:
            check(what + ": the file", read(out) == left, f"size {size(out)}")


if __name__ == "__main__":
    traced = [failed_calls, emptied_before_the_line, what_the_line_says]
    if not output_faults.STRACE:
        skip("failed calls", "no strace to make them fail: install strace")
        traced = []
    sys.exit(output_faults.main("output_calls_test", [size_limit] + traced))
