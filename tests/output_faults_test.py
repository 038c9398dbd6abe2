#!/usr/bin/python3
"""The image output under faults, end to end on the real converter.

Whatever ends a run (a kill at any point of the write, a full file-size
limit, a pipe whose reader leaves, a close that fails, a second run on the
same name), the output is afterwards either the whole image or plainly none.
Each case checks the exit status or the signal that ended the run, standard
output and error, and the exact state of the output file. Names that may not
take an image are refused at the prompt with a reason on standard error, and
a file that holds no DEM ends the run instead of giving a 0-pixel image.

    output_faults_test.py CONVERTER DEMGEN

With ORVELAN_PLATFORM=windows and ORVELAN_CONVERTER set to the command that
runs a Windows build ("wine64 orvelan2.exe"), the cases that Windows has run
under wine: its device names, the null device, and the files that hold no DEM.

System calls are made to fail or to stop with strace's fault injection; the
cases that need it are skipped with a note where strace is missing. Pillow,
where it is there, confirms that no reader opens what a killed run left.
"""
import collections
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

CONVERTER, DEMGEN = sys.argv[1], sys.argv[2]
COMMAND = os.environ.get("ORVELAN_CONVERTER", "").split() or [CONVERTER]
WINDOWS = os.environ.get("ORVELAN_PLATFORM") == "windows"
STRACE = shutil.which("strace")
try:
    from PIL import Image
except ImportError:
    Image = None

GUARD_SECONDS = 60
CLOSING = "\nPress any key to continue\nDone\n"
results = {"passed": 0, "failed": 0, "skipped": 0}


def check(what, ok, detail=""):
    if ok:
        results["passed"] += 1
    else:
        results["failed"] += 1
        print(f"FAIL: {what}" + (f"\n      {detail}" if detail else ""))
    return ok


def skip(what, why):
    results["skipped"] += 1
    print(f"SKIP: {what}: {why}")


# A sanitizer build's leak check cannot run under ptrace: off for traced runs.
TRACED_ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


class Run:
    def __init__(self, argv, answers, cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
        env = TRACED_ENV if STRACE and STRACE in argv else None
        p = subprocess.run(argv, input=answers.encode("latin-1"), cwd=cwd, stdout=stdout,
                           stderr=stderr, timeout=GUARD_SECONDS, env=env)
        self.status = p.returncode
        self.out = (p.stdout or b"").decode("latin-1")
        self.err = (p.stderr or b"").decode("latin-1")

    def err_lines(self):
        return self.err.splitlines()


def converter(answers, cwd, prefix=(), **kw):
    return Run(list(prefix) + (COMMAND if not prefix else [CONVERTER]), answers, cwd, **kw)


def size(path):
    return os.stat(path).st_size if os.path.exists(path) else None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def no_reader_takes_it(path):
    """True when the file cannot pass for an image: no TGA header in it."""
    data = read(path)
    if len(data) >= 18 and data[:18] != bytes(18):
        return False
    if Image is not None and data:
        try:
            with Image.open(path) as im:
                im.load()
            return False
        except Exception:
            pass
    return True


def demgen(path, *args):
    subprocess.run([DEMGEN, *args, path], check=True, stdout=subprocess.DEVNULL)


def patched(source, target, edits):
    """A copy of a DEM with bytes replaced: (offset, text) pairs."""
    data = bytearray(read(source))
    for offset, text in edits:
        data[offset:offset + len(text)] = text.encode()
    with open(target, "wb") as f:
        f.write(data)


def make_fixtures(d):
    # 600 profiles of 400: 240,000 pixels, four 64 KiB writes and a tail.
    demgen(os.path.join(d, "big.dem"), "--profiles", "600", "--length", "400")
    demgen(os.path.join(d, "small.dem"), "--profiles", "5", "--length", "4")
    demgen(os.path.join(d, "one_row.dem"), "--profiles", "4", "--length", "1")
    demgen(os.path.join(d, "two.dem"), "--lengths", "3,3")
    # Record A's profile count (bytes 859-864) set to 0; the profiles' element
    # counts (bytes 13-18 of each record B) set to 0 and their elevations
    # (from byte 145 of the record on) blanked.
    patched(os.path.join(d, "two.dem"), os.path.join(d, "no_profiles.dem"), [(858, "     0")])
    patched(os.path.join(d, "two.dem"), os.path.join(d, "no_elevations.dem"),
            [(b + 12, "     0") for b in (1024, 2048)] + [(b + 144, " " * 880) for b in (1024, 2048)])
    with open(os.path.join(d, "README"), "w") as f:
        f.write("This folder holds elevation models.\nConvert them one by one.\n")
    open(os.path.join(d, "empty.dem"), "wb").close()
    with open(os.path.join(d, "noise.dem"), "wb") as f:
        f.write(bytes((k * 7919 + 13) % 251 for k in range(5000)))


def answers_for(mode, output):
    return "1\nbig.dem\n%s\n" % output if mode == 1 else "2\nbig.dem\nbig.dem\n%s\n" % output


def reference_images(d):
    refs = {}
    for mode in (1, 2):
        r = converter(answers_for(mode, "ref%d.tga" % mode), d)
        check(f"mode {mode}: the reference run finishes", r.status == 0 and r.err == "", r.err)
        refs[mode] = read(os.path.join(d, "ref%d.tga" % mode))
    return refs


# ---------------------------------------------------------------- strace

Call = collections.namedtuple("Call", "name ordinal first args result")


def is_32_bit_elf(path):
    try:
        with open(path, "rb") as f:
            head = f.read(5)
    except OSError:
        return False
    return head[:4] == b"\x7fELF" and head[4] == 1


# 32-bit Linux cuts and duplicates files through calls of their own, with
# 64-bit offsets: the trace and the injections name them, the cases do not.
ARCH_CALLS = {"fcntl": "fcntl64", "ftruncate": "ftruncate64"} if is_32_bit_elf(CONVERTER) else {}
CASE_CALLS = {arch: case for case, arch in ARCH_CALLS.items()}


def syscall(name):
    return ARCH_CALLS.get(name, name)


TRACED_CALLS = ",".join(syscall(c) for c in ("openat", "open", "write", "pwrite64", "close", "fcntl", "flock", "ftruncate"))


def strace_run(d, answers, injects=(), limit=None, log="/dev/null", trace=None):
    """The converter under strace with each of `injects` in force, and under a
    file-size limit of `limit` KiB when one is given."""
    argv = [STRACE, "-o", log]
    if trace:
        argv += ["-e", "trace=" + trace, "-e", "signal=none"]
    for inject in injects:
        argv += ["-e", "inject=" + inject]
    argv.append(CONVERTER)
    if limit:
        argv = ["/bin/sh", "-c", 'ulimit -f %d && exec "$@"' % limit, "sh"] + argv
    return Run(argv, answers, d)


def calls_of(d, answers, injects=(), limit=None):
    """The calls of the kinds in TRACED_CALLS that a run makes, in order, each
    with its ordinal among the calls of its name (what strace's when= counts)."""
    log = os.path.join(d, "trace.log")
    strace_run(d, answers, injects, limit, log=log, trace=TRACED_CALLS)
    counts = collections.Counter()
    calls = []
    with open(log) as f:
        for line in f:
            m = re.match(r'(\w+)\((.*)\)\s+= (-?\d+)', line)
            if m:
                name = CASE_CALLS.get(m.group(1), m.group(1))
                counts[name] += 1
                calls.append(Call(name, counts[name], m.group(2).split(",")[0], m.group(2), int(m.group(3))))
    return calls


def output_calls(d, mode, injects=(), limit=None):
    """The ordinals of the calls on the image (on the descriptor that opened
    out.tga), by name, and of the lines written on standard error."""
    calls = collections.defaultdict(list)
    fd = None
    for c in calls_of(d, answers_for(mode, "out.tga"), injects, limit):
        if c.name in ("openat", "open") and '"out.tga"' in c.args:
            fd = str(c.result)
            calls["open"].append(c.ordinal)
        elif c.name == "write" and c.first == "2":
            calls["error line"].append(c.ordinal)
        elif c.first == fd:
            calls[c.name].append(c.ordinal)
            if c.name == "close":
                fd = None
    return calls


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


def failed_calls(d):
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


def emptied_before_the_line(d):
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
            locks = [c.ordinal for c in after if c.name == "flock"]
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


def two_runs_at_once(d, refs):
    """The first run is held at its header write while a second names the
    same file: the second is refused at its prompt, the first comes out whole."""
    out = os.path.join(d, "out.tga")
    if os.path.exists(out):
        os.unlink(out)
    with open(os.path.join(d, "answers.txt"), "w") as f:
        f.write(answers_for(1, "out.tga"))
    with open(os.path.join(d, "answers.txt")) as answers:
        first = subprocess.Popen([STRACE, "-o", "/dev/null", "-e", "inject=pwrite64:delay_enter=3000000", CONVERTER],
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


# ---------------------------------------------------------------- limits and pipes

def size_limit(d):
    """A file-size limit below the image: SIGXFSZ does not kill the run; the
    write fails, the file is emptied, one line says so, exit status 1."""
    for mode in (1, 2):
        r = converter(answers_for(mode, "out.tga"), d, prefix=["/bin/sh", "-c", 'ulimit -f 64 && exec "$0"'])
        what = f"mode {mode}: ulimit -f 64"
        check(what + ": exit status 1, no signal", r.status == 1, f"status {r.status}")
        check(what + ": one line naming the file", len(r.err_lines()) == 1 and "out.tga" in r.err, r.err)
        check(what + ": the file is empty", size(os.path.join(d, "out.tga")) == 0)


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
        p = subprocess.Popen([CONVERTER], cwd=d, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdout.close()
        _, err = p.communicate(answers_for(mode, "out.tga").encode(), timeout=GUARD_SECONDS)
        check(f"mode {mode}: console gone: exit status 0", p.returncode == 0, f"status {p.returncode} {err!r}")
        check(f"mode {mode}: console gone: the whole image", read(os.path.join(d, "out.tga")) == refs[mode])
    # And a run that fails with the console gone still leaves no image.
    p = subprocess.Popen(["/bin/sh", "-c", 'ulimit -f 64 && exec "$0"', CONVERTER], cwd=d, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdout.close()
    p.communicate(answers_for(1, "out.tga").encode(), timeout=GUARD_SECONDS)
    check("console gone and the write fails: exit status 1, an empty file",
          p.returncode == 1 and size(os.path.join(d, "out.tga")) == 0, f"status {p.returncode}")


# ---------------------------------------------------------------- output kinds

def output_kinds(d, refs):
    """Each kind of name at the output prompt, then other.tga: accepted names
    take the image, refused ones give the two lines, the reason, the prompt."""
    os.mkdir(os.path.join(d, "sub"))
    os.mkfifo(os.path.join(d, "unread.fifo"))
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(os.path.join(d, "sock"))
    with open(os.path.join(d, "old.tga"), "wb") as f:
        f.write(b"j" * 300000)
    refused = [
        ("big.dem", "it is one of this run's input files"),
        ("./big.dem", "it is one of this run's input files"),
        ("/dev/stdin", "it is standard input"),
        ("/proc/self/fd/0", "it is standard input"),
        ("/dev/stdout", "it is standard output"),
        ("/dev/stderr", "it is standard error"),
        ("/dev/tty", "it is a terminal, and an image is binary data"),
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
        r = converter(answers_for(1, "/dev/null"), d, prefix=["/bin/sh", "-c", 'exec "$0" ' + redirect])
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


# ---------------------------------------------------------------- not a DEM

def not_a_dem(d):
    """Files that hold no image: one line naming the file, exit status 1, the
    output empty. Each file is judged as soon as its header has been read: a
    stitch whose first file fails never reads the second's header, so the
    console shows one header report only."""
    cases = [  # answers, the file named, words of the line, header reports shown
        ("1\nREADME\nout.tga\n", "README", "holds no profiles", 1),
        ("1\nempty.dem\nout.tga\n", "empty.dem", "holds no profiles", 1),
        ("1\nno_profiles.dem\nout.tga\n", "no_profiles.dem", "holds no profiles", 1),
        ("1\nno_elevations.dem\nout.tga\n", "no_elevations.dem", "hold no elevations", 1),
        ("2\nREADME\nsmall.dem\nout.tga\n", "README", "holds no profiles", 1),
        ("2\nno_profiles.dem\nsmall.dem\nout.tga\n", "no_profiles.dem", "holds no profiles", 1),
        ("2\nno_elevations.dem\nsmall.dem\nout.tga\n", "no_elevations.dem", "hold no elevations", 1),
        ("2\none_row.dem\nsmall.dem\nout.tga\n", "one_row.dem", "single row", 1),
        ("2\nsmall.dem\nempty.dem\nout.tga\n", "empty.dem", "holds no profiles", 2),
        ("2\nsmall.dem\nno_elevations.dem\nout.tga\n", "no_elevations.dem", "hold no elevations", 2),
    ]
    for answers, name, words, reports in cases:
        r = converter(answers, d)
        what = f"{answers.splitlines()[0]} {answers.splitlines()[1]} {name}"
        check(what + ": exit status 1", r.status == 1, f"status {r.status}")
        lines = r.err_lines()
        check(what + ": one line naming the file", len(lines) == 1 and name in lines[0] and words in lines[0], r.err)
        check(what + ": the output is empty", size(os.path.join(d, "out.tga")) == 0)
        check(what + ": the closing lines", r.out.endswith(CLOSING))
        check(what + f": {reports} header report(s)", r.out.count("Quad name field") == reports, r.out)
    # Random bytes either make an image whose size its header gives, or end
    # the run the same way.
    r = converter("1\nnoise.dem\nout.tga\n", d)
    out = os.path.join(d, "out.tga")
    if r.status == 0:
        data = read(out)
        w, h = data[12] | data[13] << 8, data[14] | data[15] << 8
        check("noise: a whole image", w > 0 and h > 0 and len(data) == 786 + w * h)
    else:
        check("noise: one line and an empty output", r.status == 1 and len(r.err_lines()) == 1 and size(out) == 0)


def main():
    with tempfile.TemporaryDirectory() as d:
        make_fixtures(d)
        refs = reference_images(d)
        if WINDOWS:
            windows_output_kinds(d, refs)
            not_a_dem(d)
            print("%d passed, %d failed, %d skipped" % (results["passed"], results["failed"], results["skipped"]))
            return 1 if results["failed"] else 0
        output_kinds(d, refs)
        standard_streams_of_every_kind(d, refs)
        not_a_dem(d)
        size_limit(d)
        fifo_readers(d, refs)
        console_gone(d, refs)
        if STRACE:
            stop_signals(d, refs)
            failed_calls(d)
            emptied_before_the_line(d)
            what_the_line_says(d, refs)
            two_runs_at_once(d, refs)
        else:
            skip("signals, failed calls and two runs at once", "no strace: install strace")
    print("%d passed, %d failed, %d skipped" % (results["passed"], results["failed"], results["skipped"]))
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    # A shell starts a background job with SIGINT ignored, and the converter
    # keeps an ignored stop ignored: the stop cases need it at its default.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
