#!/usr/bin/python3
"""The image to a FIFO whose reader stays or leaves, and the console text to
a standard output whose reader is gone.

    output_pipes_test.py CONVERTER DEMGEN
"""
import os
import subprocess
import sys
import threading
import time

import output_faults
from harness import check, skip
from output_faults import COMMAND, GUARD_SECONDS, STRACE, answers_for, converter, read, size, strace_run


def fifo_readers(d, refs):
    """A FIFO's reader gets the whole image in one delivery at the close, or,
    when it leaves, the line says what it may have: a reader that leaves
    before that delivery was sent nothing; one that leaves during it holds a
    whole header and part of the pixels, which a stream cannot take back.
    Neither leaving kills the converter by SIGPIPE: one line, exit status 1."""
    fifo = os.path.join(d, "out.fifo")
    cases = [
        ("stays", None),
        ("leaves after 1000 bytes", "Cannot finish writing out.fifo: Broken pipe; its reader may have only part of it."),
        ("leaves before the image comes", "Cannot finish writing out.fifo: Broken pipe; none of it was sent."),
    ]
    for reader_does, line in cases:
        if reader_does.endswith("comes") and not STRACE:
            skip("FIFO reader " + reader_does, "no strace to hold the image back: install strace")
            continue
        if os.path.exists(fifo):
            os.unlink(fifo)
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        got = bytearray()

        def drain():
            # Until the close the writer is there with nothing sent (EAGAIN),
            # or not there yet (an empty read).
            deadline = time.time() + GUARD_SECONDS
            while time.time() < deadline:
                try:
                    first = os.read(reader, 1000)
                except BlockingIOError:
                    if reader_does.endswith("comes"):
                        break
                    time.sleep(0.01)
                    continue
                if first:
                    got.extend(first)
                    break
                time.sleep(0.01)
            os.set_blocking(reader, True)
            while reader_does == "stays":
                chunk = os.read(reader, 1000)
                if not chunk:
                    break
                got.extend(chunk)
            os.close(reader)

        t = threading.Thread(target=drain)
        t.start()
        if reader_does.endswith("comes"):
            # Every write waits a moment, so that the reader has surely left
            # when the image is sent.
            r = strace_run(d, answers_for(1, "out.fifo"), ["write:delay_enter=200000"])
        else:
            r = converter(answers_for(1, "out.fifo"), d)
        t.join(GUARD_SECONDS)
        what = "FIFO reader " + reader_does
        if line is None:
            check(what + ": the whole image", r.status == 0 and bytes(got) == refs[1],
                  f"status {r.status}, {len(got)} bytes")
            continue
        check(what + ": exit status 1, no SIGPIPE", r.status == 1, f"status {r.status}")
        check(what + ": the line says what the reader may have", r.err_lines() == [line], r.err)
        if reader_does.endswith("comes"):
            check(what + ": it read nothing", not got, f"{len(got)} bytes")
        else:
            check(what + ": it holds the start of the image, header and all",
                  0 < len(got) < len(refs[1]) and bytes(got) == refs[1][:len(got)], f"{len(got)} bytes")


def console_gone(d, refs):
    """Standard output closed by its reader before the run writes: the image
    is still written whole and the status says how the conversion went."""
    for mode in (1, 2):
        p = subprocess.Popen(COMMAND, cwd=d, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdout.close()
        _, err = p.communicate(answers_for(mode, "out.tga").encode(), timeout=GUARD_SECONDS)
        check(f"mode {mode}: console gone: exit status 0", p.returncode == 0, f"status {p.returncode} {err!r}")
        check(f"mode {mode}: console gone: the whole image", read(os.path.join(d, "out.tga")) == refs[mode])
    # And a run that fails with the console gone still leaves no image.
    p = subprocess.Popen(["/bin/sh", "-c", 'ulimit -f 64 && exec "$@"', "sh"] + COMMAND, cwd=d, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdout.close()
    p.communicate(answers_for(1, "out.tga").encode(), timeout=GUARD_SECONDS)
    check("console gone and the write fails: exit status 1, an empty file",
          p.returncode == 1 and size(os.path.join(d, "out.tga")) == 0, f"status {p.returncode}")


if __name__ == "__main__":
    sys.exit(output_faults.main("output_pipes_test", [fifo_readers, console_gone]))
