#!/usr/bin/python3
"""Each kind of name at the output prompt: accepted names take the image,
refused ones (the run's own inputs, the standard streams by any name,
devices, directories, FIFOs nobody reads, sockets) give the two lines, the
reason on standard error and the prompt again. Under wine, Windows' device
names.

    output_kinds_test.py CONVERTER DEMGEN
"""
import os
import socket
import subprocess
import sys

import output_faults
from harness import check
from output_faults import CLOSING, COMMAND, GUARD_SECONDS, answers_for, converter, read, size


def output_kinds(d, refs):
    """Each kind of name at the output prompt, then other.tga: accepted names
    take the image, refused ones give the two lines, the reason, the prompt."""
    os.mkdir(os.path.join(d, "sub"))
    os.mkfifo(os.path.join(d, "unread.fifo"))
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(os.path.join(d, "sock"))
    with open(os.path.join(d, "old.tga"), "wb") as f:
        f.write(b"j" * 300000)
    # The second of two pseudo-terminals: its minor number is not the first
    # of the range its driver serves.
    ptys = [os.openpty(), os.openpty()]
    pty_name = os.ttyname(ptys[1][1])
    refused = [
        ("big.dem", "it is one of this run's input files"),
        ("./big.dem", "it is one of this run's input files"),
        ("/dev/stdin", "it is standard input"),
        ("/proc/self/fd/0", "it is standard input"),
        ("/dev/stdout", "it is standard output"),
        ("/dev/stderr", "it is standard error"),
        ("/dev/tty", "it is a terminal, and an image is binary data"),
        (pty_name, "it is a terminal, and an image is binary data"),
        ("/dev/zero", "it is a device, not a file"),
        ("/dev/full", "it is a device, not a file"),
        ("sub", "it is a directory"),
        ("unread.fifo", "it is a FIFO that nobody reads"),
        ("sock", "it is a socket, not a file"),
        ("no/such/folder.tga", "No such file or directory"),
    ]
    for name, reason in refused:
        r = converter("1\nbig.dem\n%s\nother.tga\n" % name, d)
        what = f"output {name}"
        check(what + ": refused, then the next name", r.status == 0, f"status {r.status}")
        check(what + ": the two lines on standard output",
              "**Cannot open%s**\nPlease try again.\n\n" % name in r.out)
        check(what + ": the reason on standard error", r.err_lines() == [f'Cannot open "{name}": {reason}.'], r.err)
        check(what + ": the next name takes the image", read(os.path.join(d, "other.tga")) == refs[1])
    check("refused names: the input is untouched", size(os.path.join(d, "big.dem")) > 0)
    listening.close()
    for pty in ptys:
        for fd in pty:
            os.close(fd)
    # With standard error in the same pipe, the reason comes right after the
    # two lines it belongs to, before the prompt comes again.
    r = converter("1\nbig.dem\nsub\nother.tga\n", d, stderr=subprocess.STDOUT)
    check("output sub, 2>&1: the reason between the two lines and the next prompt",
          "**Cannot opensub**\nPlease try again.\n\nCannot open \"sub\": it is a directory.\n\n\n"
          "Input the name of the output TGA file\n" in r.out, r.out[-600:])
    # The input prompt says why too.
    for name, reason in (("missing.dem", "No such file or directory"), ("sub", "it is a directory"),
                         ("unread.fifo", "it is not a regular file, and a DEM is read twice from its start")):
        r = converter("1\n%s\nbig.dem\nother.tga\n" % name, d)
        check(f"input {name}: the reason on standard error",
              r.status == 0 and r.err_lines() == [f'Cannot open "{name}": {reason}.'], r.err)

    accepted = [("new.tga", refs[1]), ("old.tga", refs[1]), ("/dev/null", None)]
    for name, image in accepted:
        r = converter(answers_for(1, name), d)
        check(f"output {name}: accepted", r.status == 0 and r.err == "" and "**Cannot open" not in r.out, r.err)
        if image is not None:
            check(f"output {name}: holds the image", read(os.path.join(d, name)) == image)
    # The null device stays allowed while a standard stream is the null
    # device (standard input cannot be: the answers come through it).
    for redirect in (">/dev/null", "2>/dev/null"):
        r = converter(answers_for(1, "/dev/null"), d, prefix=["/bin/sh", "-c", 'exec "$@" ' + redirect])
        check(f"/dev/null as output while {redirect} is too", r.status == 0 and "Cannot" not in r.err + r.out,
              f"status {r.status} {r.err}")


def standard_streams_of_every_kind(d, refs):
    """Each standard stream is refused by its identity whatever it is: a
    regular file or a socket, named through /dev or /proc/self/fd."""
    cases = [
        ("stdout", "file", "/dev/stdout", "it is standard output"),
        ("stdout", "file", "/proc/self/fd/1", "it is standard output"),
        ("stderr", "file", "/proc/self/fd/2", "it is standard error"),
        ("stdin", "socket", "/dev/stdin", "it is standard input"),
        ("stdout", "socket", "/proc/self/fd/1", "it is standard output"),
        ("stderr", "socket", "/dev/stderr", "it is standard error"),
    ]
    for stream, kind, name, reason in cases:
        answers = ("1\nbig.dem\n%s\nother.tga\n" % name).encode()
        ends = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
        ours = None
        if kind == "file":
            ends[stream] = open(os.path.join(d, "stream.txt"), "w+b")
        else:
            ours, ends[stream] = socket.socketpair()
            if stream == "stdin":
                ours.sendall(answers)
                ours.shutdown(socket.SHUT_WR)
        p = subprocess.run(COMMAND, cwd=d, input=None if stream == "stdin" else answers, timeout=GUARD_SECONDS,
                           **ends)
        texts = {"stdout": p.stdout, "stderr": p.stderr}
        if kind == "file":
            ends[stream].seek(0)
            texts[stream] = ends[stream].read()
        elif stream != "stdin":
            ends[stream].close()
            texts[stream] = b"".join(iter(lambda: ours.recv(65536), b""))
        ends[stream].close()
        if ours:
            ours.close()
        out, err = texts["stdout"].decode("latin-1"), texts["stderr"].decode("latin-1")
        what = f"{stream} as a {kind}, output {name}"
        check(what + ": refused, then the next name", p.returncode == 0 and "**Cannot open%s**" % name in out,
              f"status {p.returncode}")
        check(what + ": the reason", err.splitlines() == [f'Cannot open "{name}": {reason}.'], err)
        check(what + ": the stream keeps the console text", out.endswith(CLOSING), out[-100:])
        check(what + ": the next name takes the image", read(os.path.join(d, "other.tga")) == refs[1])


def windows_output_kinds(d, refs):
    """Windows: every device name but NUL is refused, whatever folder or
    extension comes with it; NUL takes the image."""
    os.mkdir(os.path.join(d, "sub"))
    device = "it is a device, not a file"
    refused = [("COM1", device), ("AUX", device), ("CON", device), ("PRN", device), ("CONOUT$", device),
               ("LPT1", device), ("sub\\com1", device), ("big.dem", "it is one of this run's input files"),
               ("sub", None)]
    for name, reason in refused:
        r = converter("1\r\nbig.dem\r\n%s\r\nother.tga\r\n" % name, d)
        what = f"windows output {name}"
        lines = r.err_lines()
        check(what + ": refused, then the next name", r.status == 0 and "**Cannot open%s**" % name in r.out,
              f"status {r.status}")
        check(what + ": the reason on standard error", len(lines) == 1 and (
            lines[0] == f'Cannot open "{name}": {reason}.' if reason else lines[0].startswith(f'Cannot open "{name}": ')),
            r.err)
        check(what + ": the next name takes the image", read(os.path.join(d, "other.tga")) == refs[1])
    for name in ("NUL", "nul", "new.tga"):
        r = converter(answers_for(1, name), d)
        check(f"windows output {name}: accepted", r.status == 0 and r.err == "", r.err)
    check("windows output new.tga: the image", read(os.path.join(d, "new.tga")) == refs[1])


if __name__ == "__main__":
    if output_faults.WINDOWS:
        sys.exit(output_faults.main("output_kinds_test", [windows_output_kinds]))
    sys.exit(output_faults.main("output_kinds_test", [output_kinds, standard_streams_of_every_kind]))
