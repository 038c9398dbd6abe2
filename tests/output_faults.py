"""The image output under faults: what the tests of each kind of fault share.

Every fault test runs the real converter and checks the exit status or the
signal that ended the run, standard output and error, and the exact state of
the output file: whatever ends a run, the output is afterwards either the
whole image or plainly none.

    TEST.py CONVERTER DEMGEN

With ORVELAN_PLATFORM=windows, ORVELAN_CONVERTER naming a Windows build and
ORVELAN_EMULATOR its wine, the tests run the cases that Windows has under
wine. In a cross tree ORVELAN_EMULATOR is its qemu (see harness.py).

System calls are made to fail or to stop with strace's fault injection; the
cases that need it are skipped with a note where strace is missing. Pillow,
where it is there, confirms that no reader opens what a killed run left.
"""
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

import harness
from harness import check

CONVERTER, DEMGEN = sys.argv[1], sys.argv[2]
COMMAND = harness.converter_command(CONVERTER)
WINDOWS = os.environ.get("ORVELAN_PLATFORM") == "windows"
STRACE = shutil.which("strace")
try:
    from PIL import Image
except ImportError:
    Image = None

GUARD_SECONDS = harness.GUARD_SECONDS
CLOSING = "\nPress any key to continue\nDone\n"

# A sanitizer build's leak check cannot run under ptrace: off for traced runs.
# Its fault report takes SIGSEGV, SIGBUS and SIGFPE before the converter can,
# and ends the run with status 1: traced runs send those signals on purpose.
TRACED_ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                  ":detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0")


def run(argv, answers, cwd, **kw):
    """One run; a run under strace with the sanitizers' leak check off."""
    return harness.Run(argv, answers, cwd, env=TRACED_ENV if STRACE and STRACE in argv else None, **kw)


def converter(answers, cwd, prefix=(), **kw):
    """One run of the converter, after `prefix` (a shell that sets a limit or
    a redirection, then runs its arguments: 'exec "$@"')."""
    return run(list(prefix) + (["sh"] if prefix else []) + COMMAND, answers, cwd, **kw)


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
# strace sees the calls of the program it starts: the converter, or its
# emulator, whose calls are this machine's.
TRACED_PROGRAM = shutil.which(COMMAND[0]) or COMMAND[0]
ARCH_CALLS = {"fcntl": "fcntl64", "ftruncate": "ftruncate64"} if is_32_bit_elf(TRACED_PROGRAM) else {}
CASE_CALLS = {arch: case for case, arch in ARCH_CALLS.items()}


def syscall(name):
    return ARCH_CALLS.get(name, name)


# Every architecture's table has openat (the generic one of riscv64 and
# loongarch64 has no open), and the C library opens files with it.
TRACED_CALLS = ",".join(syscall(c) for c in ("openat", "write", "pwrite64", "close", "fcntl", "flock", "ftruncate"))


def strace_run(d, answers, injects=(), limit=None, log="/dev/null", trace=None):
    """The converter under strace with each of `injects` in force, and under a
    file-size limit of `limit` KiB when one is given."""
    argv = [STRACE, "-o", log]
    if trace:
        argv += ["-e", "trace=" + trace, "-e", "signal=none"]
    for inject in injects:
        argv += ["-e", "inject=" + inject]
    argv += COMMAND
    if limit:
        argv = ["/bin/sh", "-c", 'ulimit -f %d && exec "$@"' % limit, "sh"] + argv
    return run(argv, answers, d)


def calls_in(log, names=None):
    """The calls of a strace log, in order, each with its ordinal among the
    calls of its name (what strace's when= counts); `names` gives the name a
    case knows a traced call by, where the two differ."""
    names = names or {}
    counts = collections.Counter()
    calls = []
    with open(log) as f:
        for line in f:
            m = re.match(r'(\w+)\((.*)\)\s+= (-?\d+|0x[0-9a-f]+)', line)
            if m:
                name = names.get(m.group(1), m.group(1))
                counts[name] += 1
                calls.append(Call(name, counts[name], m.group(2).split(",")[0], m.group(2), int(m.group(3), 0)))
    return calls


def calls_of(d, answers, injects=(), limit=None):
    """The calls of the kinds in TRACED_CALLS that a run makes (calls_in)."""
    log = os.path.join(d, "trace.log")
    strace_run(d, answers, injects, limit, log=log, trace=TRACED_CALLS)
    return calls_in(log, CASE_CALLS)


def output_calls(d, mode, injects=(), limit=None):
    """The ordinals of the calls on the image (on the descriptor that opened
    out.tga), by name, and of the lines written on standard error."""
    calls = collections.defaultdict(list)
    fd = None
    for c in calls_of(d, answers_for(mode, "out.tga"), injects, limit):
        if c.name == "openat" and '"out.tga"' in c.args:
            fd = str(c.result)
            calls["open"].append(c.ordinal)
        elif c.name == "write" and c.first == "2":
            calls["error line"].append(c.ordinal)
        elif c.first == fd:
            calls[c.name].append(c.ordinal)
            if c.name == "close":
                fd = None
    return calls


def main(name, cases, needs_strace=False):
    """Runs each of `cases` (functions of the work folder and the reference
    images of both modes) on fresh fixtures; the exit status for sys.exit."""
    # A shell starts a background job with SIGINT ignored, and the converter
    # keeps an ignored stop ignored: the stop cases need it at its default.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    if needs_strace and not STRACE:
        harness.skip_all("no strace: install strace")
    with tempfile.TemporaryDirectory() as d:
        make_fixtures(d)
        refs = reference_images(d)
        for case in cases:
            case(d, refs)
    return harness.finish(name)
