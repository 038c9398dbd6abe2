"""What the scripted tests share: each case checked and reported by its name,
skips with their reason, the converter run with answers, and the exit status
that ctest reads (1 when a case failed, 77 when the whole test cannot run).

A script calls check() and skip() as it goes and ends with
sys.exit(harness.finish(NAME)). ctest shows the output of a failed test; the
skip lines ("SKIP: ..." and "skipped: ...") are what tests/ctest.sh lists
after every run, passed or not.
"""
import os
import subprocess
import sys

# ctest counts a test that exits so as skipped (SKIP_RETURN_CODE).
SKIPPED = 77
# The guard against a hung converter: no case waits for it this long.
GUARD_SECONDS = 60

_counts = {"passed": 0, "failed": 0, "skipped": 0}


def check(what, ok, detail=""):
    """One case: a failed one is reported by its name, with the detail."""
    if ok:
        _counts["passed"] += 1
    else:
        _counts["failed"] += 1
        print("FAIL: " + what + (f"\n      {detail}" if detail else ""))
    return bool(ok)


def skip(what, why):
    """A case that cannot run here, and what would let it."""
    _counts["skipped"] += 1
    print(f"SKIP: {what}: {why}")


def skip_all(why):
    """The whole test cannot run here: it says why and ends as skipped."""
    print("skipped: " + why)
    sys.exit(SKIPPED)


def finish(name):
    """The summary line; the exit status for sys.exit."""
    print("%s: %d passed, %d failed, %d skipped" % (name, _counts["passed"], _counts["failed"], _counts["skipped"]))
    return 1 if _counts["failed"] else 0


def emulator():
    """The words that start a program of the build under test: ORVELAN_EMULATOR's
    (a cross tree's qemu, or wine), none for a program of this machine."""
    return os.environ.get("ORVELAN_EMULATOR", "").split()


def emulated():
    return bool(emulator())


def converter_path(binary):
    """The converter binary: ORVELAN_CONVERTER when it names another build
    (one path, blanks and all), else `binary`."""
    return os.environ.get("ORVELAN_CONVERTER") or binary


def converter_command(binary):
    """The words that start the converter: the emulator's, then the binary."""
    return emulator() + [converter_path(binary)]


def skip_if_emulated(why):
    """The whole test cannot be judged under an emulator: it says so, and why."""
    if emulated():
        skip_all("under the emulator (%s) %s" % (" ".join(emulator()), why))


class Run:
    """One run of `argv` in `cwd` with `answers` on standard input: its exit
    status (the signal that ended it, negative) and its console text."""

    def __init__(self, argv, answers, cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=None,
                 timeout=GUARD_SECONDS):
        if isinstance(answers, str):
            answers = answers.encode("latin-1")
        p = subprocess.run(argv, input=answers, cwd=cwd, stdout=stdout, stderr=stderr, timeout=timeout, env=env)
        self.status = p.returncode
        self.out_bytes = p.stdout or b""
        self.err_bytes = p.stderr or b""
        self.out = self.out_bytes.decode("latin-1")
        self.err = self.err_bytes.decode("latin-1")

    def err_lines(self):
        return self.err.splitlines()
