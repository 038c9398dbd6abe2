#!/usr/bin/python3
"""Images of the converter opened by real image readers.

Usage: interop_test.py CONVERTER DEMGEN DATA_DIR

Converts a letter F and a ramp (mode 1) and a two-file stitch (mode 2), made
with the DEM generator, and opens each TGA with Pillow, ImageMagick and GDAL:
width, height and every pixel must match the image computed here from the
DEM's own elevations. Each GDAL-written DEM of DATA_DIR is converted too and
compared, pixel by pixel, with the gray mapping of the elevations that GDAL
itself reads from that DEM. A reader that is not installed is skipped with a
message; with none of them the script exits 77.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

try:
    from PIL import Image
except ImportError:
    Image = None
try:
    from osgeo import gdal
    gdal.UseExceptions()
except ImportError:
    gdal = None
MAGICK = shutil.which("convert-im6.q16")

failures = 0
checks = 0


def check(ok, what):
    global failures, checks
    checks += 1
    if not ok:
        failures += 1
        print("FAILED: " + what)


# --- The gray mapping -------------------------------------------------------

def rounded(x, bits):
    """x rounded to the nearest binary number of `bits` significant bits, ties to even."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    e = x.numerator.bit_length() - x.denominator.bit_length()
    while x >= Fraction(2) ** (e + 1):
        e += 1
    while x < Fraction(2) ** e:
        e -= 1
    scale = Fraction(2) ** (e - bits + 1)
    m = x / scale
    whole = m.numerator // m.denominator
    rest = m - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return sign * whole * scale


def int16(v):
    return (int(v) + 32768) % 65536 - 32768


class GrayScale:
    """The header's scale as the converter forms it: the quotient in 64-bit
    significand arithmetic, slope and intercept rounded to 32-bit floats."""

    def __init__(self, header_min, header_max):
        self.maxelev = int16(header_max)
        self.range = int16(self.maxelev - int16(header_min))
        if self.range == 0:
            self.slope = self.intercept = Fraction(0)
            return
        q = rounded(Fraction(254, self.range), 64)
        self.slope = rounded(q, 24)
        product = rounded(self.maxelev * q, 64)
        self.intercept = rounded(rounded(254 - product, 64), 24)

    def exact(self, e):
        # E times the 32-bit slope is exact in the converter; only the sum is
        # rounded (to 64 bits), so exact rational arithmetic gives the same
        # truncation except where the sum lies within a hair of an integer.
        return e * self.slope + self.intercept

    def gray(self, e):
        v = self.exact(e)
        t = v.numerator // v.denominator if v >= 0 else -((-v.numerator) // v.denominator)
        return t & 0xFF


def acceptable(got, gray, exact):
    """The gray level, or, where the exact sum lies within 1e-9 of an integer
    n (so that the converter's rounding of the sum can land on n itself),
    the level of n."""
    if got == gray:
        return True
    if exact is None:
        return False
    n = round(exact)
    return abs(exact - n) < Fraction(1, 10 ** 9) and got == n & 0xFF


# --- DEMs read by their columns ---------------------------------------------

def without_line_ends(data):
    return data.replace(b"\r", b"").replace(b"\n", b"")


def dem_real(field):
    return float(field.replace(b"D", b"E"))


def parse_dem(path):
    """Header min and max and every profile's elevations, by byte columns:
    record B starts at a block, elevations in I6 fields, 146 in a profile's
    first block and 170 in each further one."""
    s = without_line_ends(open(path, "rb").read())
    count = int(s[858:864])
    profiles = []
    at = 1024
    for _ in range(count):
        n = int(s[at + 12:at + 18])
        pos = at + 144
        elevations = []
        for _ in range(n):
            if pos % 1024 == 1020:
                pos += 4
            elevations.append(int(s[pos:pos + 6]))
            pos += 6
        profiles.append(elevations)
        at = (pos + 1023) // 1024 * 1024
    return dem_real(s[738:762]), dem_real(s[762:786]), profiles


# --- Expected images, top row (north) first, as readers show them -----------

def mode1_image(header_min, header_max, profiles):
    """rows[r][c]: r from the top; a list of (gray, exact value or None)."""
    scale = GrayScale(header_min, header_max)
    height = max([len(p) for p in profiles] + [0])
    rows = []
    for i in range(height, 0, -1):
        row = []
        for p in profiles:
            if i <= len(p):
                row.append((scale.gray(p[i - 1]), scale.exact(p[i - 1])))
            else:
                row.append((255, None))
        rows.append(row)
    return rows


def chopped(rows):
    """A stitch half of profiles of equal length without void cells: the first
    (bottom) row is dropped, every column moving down by one place except the
    last, which keeps its own values; no row has void ends to stretch."""
    bottom_first = rows[::-1]
    out = []
    for i in range(len(bottom_first) - 1):
        out.append(bottom_first[i + 1][:-1] + [bottom_first[i][-1]])
    return out[::-1]


def run_converter(converter, answers, cwd):
    r = subprocess.run([converter], input=answers.encode(), cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    if r.returncode != 0:
        print(r.stdout.decode(errors="replace"))
    return r.returncode


# --- The readers ------------------------------------------------------------

def compare(name, reader, got_rows, expected):
    if got_rows is None:
        return
    height, width = len(expected), len(expected[0]) if expected else 0
    check(len(got_rows) == height and all(len(r) == width for r in got_rows),
          "%s via %s: size %dx%d, expected %dx%d" % (name, reader, len(got_rows[0]) if got_rows else 0,
                                                    len(got_rows), width, height))
    if len(got_rows) != height:
        return
    bad = []
    for r in range(height):
        for c in range(width):
            gray, exact = expected[r][c]
            got = int(got_rows[r][c])
            if not acceptable(got, gray, exact):
                bad.append((r, c, got, gray))
    check(not bad, "%s via %s: %d pixels differ, first (row from top, column, got, expected): %s"
          % (name, reader, len(bad), bad[:5]))


def pillow_rows(tga):
    if Image is None:
        return None
    with Image.open(tga) as im:
        check(im.mode in ("P", "L"), "Pillow mode %s for %s" % (im.mode, tga))
        if im.mode == "P":
            palette = im.getpalette()[:768]
            check(palette == [k for k in range(256) for _ in range(3)], "Pillow: the colour map is a gray ramp")
        w, h = im.size
        data = list(im.getdata())
    return [data[r * w:(r + 1) * w] for r in range(h)]


def magick_rows(tga):
    if MAGICK is None:
        return None
    size = subprocess.run([MAGICK, tga, "-auto-orient", "-format", "%w %h", "info:"], stdout=subprocess.PIPE,
                          check=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    data = subprocess.run([MAGICK, tga, "-auto-orient", "-depth", "8", "gray:-"], stdout=subprocess.PIPE,
                          check=True).stdout
    check(len(data) == w * h, "ImageMagick gave %d bytes for %dx%d" % (len(data), w, h))
    return [list(data[r * w:(r + 1) * w]) for r in range(h)]


def gdal_rows(tga):
    if gdal is None or gdal.GetDriverByName("TGA") is None:
        return None
    ds = gdal.Open(tga)
    return ds.GetRasterBand(1).ReadAsArray().tolist()


def all_readers(name, tga, expected):
    for reader, read in (("Pillow", pillow_rows), ("ImageMagick", magick_rows), ("GDAL", gdal_rows)):
        compare(name, reader, read(tga), expected)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    converter, demgen, data_dir = (os.path.abspath(a) for a in sys.argv[1:])
    if Image is None:
        print("skipped: Pillow (python3-pil) not installed")
    if MAGICK is None:
        print("skipped: ImageMagick (convert-im6.q16) not installed")
    if gdal is None:
        print("skipped: GDAL (python3-gdal) not installed")
    elif gdal.GetDriverByName("TGA") is None:
        print("skipped: GDAL's TGA driver not present; GDAL still reads the DEMs")
    if Image is None and MAGICK is None and gdal is None:
        return 77

    with tempfile.TemporaryDirectory() as work:
        def generate(name, *args):
            path = os.path.join(work, name)
            subprocess.run([demgen] + list(args) + [path], check=True, stdout=subprocess.DEVNULL)
            return path

        # Mode 1: the letter F (north up, west left) and a ramp of varying profiles.
        for name, args in (("f", ["--profiles", "40", "--length", "50", "--landscape", "F", "--min", "0", "--max", "254"]),
                           ("ramp", ["--profiles", "33", "--length", "27", "--vary", "--landscape", "ramp",
                                     "--min", "-120", "--max", "2345", "--eol", "crlf"])):
            dem = generate(name + ".dem", *args)
            check(run_converter(converter, "1\n%s.dem\n%s.tga\n" % (name, name), work) == 0, name + ": converter status")
            expected = mode1_image(*parse_dem(dem))
            all_readers(name, os.path.join(work, name + ".tga"), expected)

        # Mode 2: two ramps of equal-length profiles, each with its own scale.
        left = generate("left.dem", "--profiles", "21", "--length", "30", "--landscape", "ramp", "--min", "0", "--max", "900")
        right = generate("right.dem", "--profiles", "13", "--length", "30", "--landscape", "ramp", "--min", "500",
                         "--max", "4000", "--utm")
        check(run_converter(converter, "2\nleft.dem\nright.dem\nstitch.tga\n", work) == 0, "stitch: converter status")
        a = chopped(mode1_image(*parse_dem(left)))
        b = chopped(mode1_image(*parse_dem(right)))
        all_readers("stitch", os.path.join(work, "stitch.tga"), [ra + rb for ra, rb in zip(a, b)])

        # The GDAL-written DEMs against the elevations GDAL reads from them.
        if gdal is None:
            print("skipped: GDAL (python3-gdal) not installed: the GDAL-written DEMs are not compared")
        else:
            for dem_name in sorted(f for f in os.listdir(data_dir) if f.endswith(".dem")):
                dem = os.path.join(data_dir, dem_name)
                raw = without_line_ends(open(dem, "rb").read())
                header_min, header_max = dem_real(raw[738:762]), dem_real(raw[762:786])
                length = int(raw[1024 + 12:1024 + 18])
                source = gdal.Open(dem)  # the band lives only while its dataset does
                north_first = source.GetRasterBand(1).ReadAsArray().tolist()
                # GDAL 3.6 adds an all-void row south of a UTM file's data,
                # which the file does not hold.
                extra = north_first[length:]
                check(all(v == -32767 for row in extra for v in row), dem_name + ": rows GDAL adds are void")
                north_first = north_first[:length]
                scale = GrayScale(header_min, header_max)
                expected = [[(scale.gray(v), scale.exact(v)) for v in row] for row in north_first]
                # A name holds at most 39 characters: convert a copy in the work directory.
                shutil.copyfile(dem, os.path.join(work, "in.dem"))
                check(run_converter(converter, "1\nin.dem\nin.tga\n", work) == 0, dem_name + ": converter status")
                all_readers(dem_name, os.path.join(work, "in.tga"), expected)

    print("interop: %d passed, %d failed" % (checks - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
