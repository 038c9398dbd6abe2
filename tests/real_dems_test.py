#!/usr/bin/python3
"""Real DEM files, written by others, converted as they are.

Usage: real_dems_test.py CONVERTER REAL_DEMS_DIR

Each file of REAL_DEMS_DIR (see its README) is converted in mode 1 and, as
both halves, in mode 2. For every run, the header report is compared with
record A read here by byte columns, and the outcome (exit status, image size)
with the table OUTCOMES. Files read right are compared profile by profile
with the elevations GDAL reads, mapped by the header's gray scale; crlf.dem
must give the image of its LF twin. Exit 77 when GDAL or the folder is absent.
"""

import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

import harness
from gray_levels import GrayScale, acceptable, dem_real, int16, without_line_ends
from harness import check

try:
    from osgeo import gdal
    gdal.UseExceptions()
except ImportError:
    gdal = None

# What each file gives: how it is judged, then (status, width, height) in
# mode 1 and in mode 2 with the file as both halves; None for no image.
#   gdal     every profile against GDAL's elevations
#   twin:F   the same image as file F
#   refused  a profile longer than a grid row: status 1, a reason, no image
#   cut      a file that ends inside a profile: status 1, a reason, no image
#   as-read  misread by the token rules, kept as it is: only the outcome counts
GDAL, REFUSED, CUT, AS_READ = "gdal", "refused", "cut", "as-read"
TWIN = "twin:record_1025_ending_with_linefeed.dem"
OUTCOMES = {
    "sanfranciscos.dem": (GDAL, (0, 371, 463), (0, 742, 462)),
    "San_Fran_North.dem": (GDAL, (0, 370, 463), (0, 740, 462)),
    # 2 x 1024 profiles exceed a stitched image's 1499 columns.
    "record_1025_ending_with_linefeed.dem": (GDAL, (0, 1024, 2), (1, None, None)),
    "crlf.dem": (TWIN, (0, 1024, 2), (1, None, None)),
    "usgsdem_with_extra_values_at_end_of_profile.dem": (GDAL, (0, 3, 256), (0, 6, 255)),
    "usgsdem_with_spaces_after_byte_864.dem": (GDAL, (0, 1, 8), (0, 2, 7)),
    "022gdeme_truncated": (GDAL, (0, 1, 1201), (0, 2, 1200)),
    # 1024 bytes in all: the first profile's header and nothing of its 2796 elevations.
    "fema06-140cm_2995441b_truncated.dem": (CUT, (1, None, None), (1, None, None)),
    # A blank zone field shifts every later header field by one.
    "4619old_truncated.dem": (AS_READ, (0, 2, 1201), (0, 4, 1200)),
    # Profile counts left of their fields: the first profile is looked for,
    # at byte 1025 (its column 0) and after the line feed at byte 893.
    "39079G6_truncated.dem": (GDAL, (0, 2, 148), (0, 4, 147)),
    "39109h1_truncated.dem": (GDAL, (0, 2, 1411), (0, 4, 1410)),
    # Every sample void and the header flat: slope 0, every pixel black.
    "114p01_0100_deme_truncated.dem": (AS_READ, (0, 1, 1201), (0, 2, 1200)),
}
# Files whose header fields stand in other columns than the token reader finds them.
REPORT_MISREAD = {"4619old_truncated.dem"}
# Files whose profiles are not in 1024-byte blocks (39109h1 has 1020-byte
# records after a record A of 892 bytes, each ended by a line feed): read here
# token by token from where the first profile starts once line ends are dropped.
TOKEN_PROFILES = {"39109h1_truncated.dem": 892}
ARC_SECONDS = 3      # ground units code of geographic DEMs
VOID = -32767        # the void marker, in GDAL's arrays as in the files
BLOCK = 1024         # DEM record size
FIRST_BLOCK_SAMPLES, LATER_BLOCK_SAMPLES = 146, 170  # I6 elevations per block of a profile



# --- Record A by its columns ------------------------------------------------

def shown_name(field):
    """The quad name as the report shows it: up to a NUL, trimmed from one
    short of the end down to the second character."""
    name = field.split(b"\0")[0]
    for i in range(len(name) - 2, 0, -1):
        if name[i:i + 1] not in (b" ", b"\t", b"\n", b"\v", b"\f", b"\r"):
            break
        name = name[:i]
    return name


def expected_report(raw):
    """The report lines from "Quad name field" to "rows is", as bytes."""
    a = raw[:BLOCK]
    corners = [dem_real(a[546 + 24 * k:570 + 24 * k]) for k in range(8)]
    low, high = dem_real(a[738:762]), dem_real(a[762:786])
    minelev, maxelev = int16(int(low)), int16(int(high))
    scale = GrayScale(low, high)
    lines = [b"", b"Quad name field: " + shown_name(a[:144]), b"",
             b"Units code (ground planametric coordinates): %d" % int(a[528:534]),
             b"Units code (elevation coordinates): %d" % int(a[534:540]), b"",
             b"Ground coordinates of 4 corners of DEM: (in arc-seconds) "]
    lines += [b"  %.4f  %.4f" % (corners[2 * k + 1], corners[2 * k]) for k in range(4)]
    lines += [b"", b"Minimum elevation: %d" % minelev, b"Maximum elevation: %d" % maxelev,
              b"Elevation range: %d" % scale.range,
              b"Colormap slope value: %.5f" % float(scale.slope),
              b"Colormap intercept value: %.5f" % float(scale.intercept),
              b"rows is:  %d" % int(a[858:864]), b""]
    return b"\n".join(lines), scale


# A number as the token rules take it: a sign after a digit starts the next.
NUMBER = re.compile(rb"[-+]?[0-9.]+(?:[DEe][-+]?[0-9]+)?")


def profile_headers(raw, count, token_start=None):
    """(length, starting y, local datum) of each profile: record B from a
    block start, 146 elevations in its first block and 170 in each further
    one; or, from `token_start` on, nine fields and the elevations, one
    number after another."""
    if token_start is not None:
        heads, numbers = [], [m.group() for m in NUMBER.finditer(raw, token_start)]
        at = 0
        for _ in range(count):
            n = int(numbers[at + 2])
            heads.append((n, dem_real(numbers[at + 5]), dem_real(numbers[at + 6])))
            at += 9 + n
        return heads
    heads, at = [], BLOCK
    for _ in range(count):
        fields = raw[at:at + 144].split()
        n = int(fields[2])
        heads.append((n, dem_real(fields[5]), dem_real(fields[6])))
        more = max(0, n - FIRST_BLOCK_SAMPLES)
        at += BLOCK * (1 + (more + LATER_BLOCK_SAMPLES - 1) // LATER_BLOCK_SAMPLES)
    return heads


# --- Runs and images -----------------------------------------------------------

def convert(converter, work, answers):
    out = os.path.join(work, "out.tga")
    if os.path.exists(out):
        os.remove(out)
    try:
        r = harness.Run(harness.converter_command(converter), answers, work, timeout=2 * harness.GUARD_SECONDS)
    except subprocess.TimeoutExpired:
        return None, b"", b""
    image = open(out, "rb").read() if os.path.exists(out) else None
    return r.status, r.out_bytes + r.err_bytes, image


def size_of(tga):
    return tga[12] | tga[13] << 8, tga[14] | tga[15] << 8


def pixel(tga, i, j):
    """Row i from the bottom, column j from the left, both from 0."""
    width = size_of(tga)[0]
    return tga[786 + i * width + j]


def check_outcome(name, kind, mode, got, expected, log, image):
    status, width, height = expected
    if not check("%s mode %d: the converter hung" % (name, mode), got is not None):
        return False
    ok = check("%s mode %d: status %s, expected %d" % (name, mode, got, status), got == status)
    if width is None:
        ok &= check("%s mode %d: the output is not left empty" % (name, mode), image == b"")
        closing = b"\nPress any key to continue\nDone\n"
        reason = log.replace(closing, b"").rstrip(b"\n").split(b"\n")[-1] if log else b""
        # Every refusal here passes a limit of 1499 profiles or samples,
        # leaves a stitch no rows, or finds the file cut short.
        ok &= check("%s mode %d: no line says why the run ended; last line: %r"
                    % (name, mode, reason), b"1499" in reason or b"no rows are left" in reason
                    or (kind == CUT and b"ends inside profile 1 of" in reason and b"cut short" in reason))
    else:
        got_size = size_of(image) if image and len(image) >= 18 else None
        ok &= check("%s mode %d: image %s, expected %dx%d" % (name, mode, got_size, width, height), got_size == (width, height) and len(image) == 786 + width * height)
    return ok


def check_profiles(name, raw, scale, dem_path, image):
    """Each image column against GDAL's elevations of that profile, the
    profile's first (southern) sample in the bottom row, white above its end.
    Where GDAL gives reals (it applies record A's z resolution and each
    profile's datum), they are taken back to the integers the file stores,
    which the converter maps as they are."""
    ds = gdal.Open(dem_path)
    band = ds.GetRasterBand(1)
    north_first = band.ReadAsArray().tolist()
    as_reals = band.DataType == gdal.GDT_Float32
    z_resolution = dem_real(raw[840:852])
    top, dy = ds.GetGeoTransform()[3], -ds.GetGeoTransform()[5]
    geographic = int(raw[528:534]) == ARC_SECONDS
    width, height = size_of(image)
    bad = []
    for j, (n, y, datum) in enumerate(profile_headers(raw, width, TOKEN_PROFILES.get(name))):
        # GDAL's rows run north to south over the whole coverage; GDAL 3.6 adds
        # an all-void row south of a UTM file's data, which no profile reaches.
        south = round((top - (y / 3600.0 if geographic else y)) / dy - 0.5)
        for i in range(height):
            if i < n:
                e = north_first[south - i][j]
                if as_reals and e != VOID:
                    e = round((e - datum) / z_resolution)
                e = Fraction(int16(e))
                want, exact = scale.gray(e), scale.exact(e)
            else:
                want, exact = 255, None
            got = pixel(image, i, j)
            if not acceptable(got, want, exact):
                bad.append((j, i, got, want))
    check("%s: %d pixels differ from GDAL's elevations; first (profile, sample, got, expected): %s"
          % (name, len(bad), bad[:5]), not bad)


def check_halves(name, image):
    """Mode 2 with one file twice: both halves the same picture."""
    width, height = size_of(image)
    half = width // 2
    same = all(pixel(image, i, j) == pixel(image, i, j + half) for i in range(height) for j in range(half))
    check("%s mode 2: the two halves differ" % name, same)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    converter, folder = (os.path.abspath(a) for a in sys.argv[1:])
    # A folder that is there but that this user may not read (a build farm's
    # user, a folder above it closed to others) is said to be so.
    try:
        os.listdir(folder)
    except PermissionError as e:
        harness.skip_all("the real DEM folder %s cannot be read by this user: %s" % (folder, e.strerror))
    except OSError:
        harness.skip_all("no real DEM folder at %s (../shared/real-dems beside the project, or set ORVELAN_REAL_DEMS)" % folder)
    if gdal is None:
        harness.skip_all("GDAL's Python module not found: install gdal-bin python3-gdal")
    missing = [f for f in OUTCOMES if not os.path.exists(os.path.join(folder, f))]
    if missing:
        harness.skip_all("%s lacks %s" % (folder, ", ".join(missing)))

    images = {}
    with tempfile.TemporaryDirectory() as work:
        link = os.path.join(work, "in.dem")  # names are at most 39 characters
        for name, (kind, mode1, mode2) in OUTCOMES.items():
            path = os.path.join(folder, name)
            raw = without_line_ends(open(path, "rb").read())
            report, scale = expected_report(raw)
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(path, link)

            status, log, image = convert(converter, work, b"1\nin.dem\nout.tga\n")
            if check_outcome(name, kind, 1, status, mode1, log, image) and name not in REPORT_MISREAD:
                check("%s: the header report differs from record A; expected\n%s\ngot\n%s"
                      % (name, report.decode(errors="replace"), log.decode(errors="replace")), report in log)
            images[name] = image
            if kind == GDAL and status == 0:
                check_profiles(name, raw, scale, path, image)
            if kind.startswith("twin:"):
                check("%s: not the image of %s" % (name, kind[5:]), image == images.get(kind[5:]))

            status, log, image = convert(converter, work, b"2\nin.dem\nin.dem\nout.tga\n")
            if check_outcome(name, kind, 2, status, mode2, log, image):
                # A run refused at the first file shows its report once.
                shown = 2 if status == 0 else 1
                if name not in REPORT_MISREAD:
                    check("%s mode 2: the header report shows %d times"
                          % (name, log.count(report)), log.count(report) >= shown)
                if mode2[1]:
                    check_halves(name, image)

    return harness.finish("real DEMs (%d files)" % len(OUTCOMES))


if __name__ == "__main__":
    sys.exit(main())
