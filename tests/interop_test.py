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

import harness
from gray_levels import GrayScale, acceptable, dem_real, without_line_ends
from harness import check, skip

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
    r = harness.Run(harness.converter_command(converter), answers, cwd)
    if r.status != 0:
        print(r.out)
    return r.status


# --- The readers ------------------------------------------------------------

def compare(name, reader, got_rows, expected):
    if got_rows is None:
        return
    height, width = len(expected), len(expected[0]) if expected else 0
    check("%s via %s: size %dx%d, expected %dx%d" % (name, reader, len(got_rows[0]) if got_rows else 0,
                                                    len(got_rows), width, height), len(got_rows) == height and all(len(r) == width for r in got_rows))
    if len(got_rows) != height:
        return
    bad = []
    for r in range(height):
        for c in range(width):
            gray, exact = expected[r][c]
            got = int(got_rows[r][c])
            if not acceptable(got, gray, exact):
                bad.append((r, c, got, gray))
    check("%s via %s: %d pixels differ, first (row from top, column, got, expected): %s"
          % (name, reader, len(bad), bad[:5]), not bad)


def pillow_rows(tga):
    if Image is None:
        return None
    with Image.open(tga) as im:
        check("Pillow mode %s for %s" % (im.mode, tga), im.mode in ("P", "L"))
        if im.mode == "P":
            palette = im.getpalette()[:768]
            check("Pillow: the colour map is a gray ramp", palette == [k for k in range(256) for _ in range(3)])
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
    check("ImageMagick gave %d bytes for %dx%d" % (len(data), w, h), len(data) == w * h)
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
        skip("Pillow", "python3-pil not installed")
    if MAGICK is None:
        skip("ImageMagick", "convert-im6.q16 not installed")
    if gdal is None:
        skip("GDAL", "python3-gdal not installed")
    elif gdal.GetDriverByName("TGA") is None:
        skip("GDAL's TGA reader", "the driver is not present; GDAL still reads the DEMs")
    if Image is None and MAGICK is None and gdal is None:
        harness.skip_all("no image reader: install python3-pil imagemagick gdal-bin python3-gdal")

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
            check(name + ": converter status", run_converter(converter, "1\n%s.dem\n%s.tga\n" % (name, name), work) == 0)
            expected = mode1_image(*parse_dem(dem))
            all_readers(name, os.path.join(work, name + ".tga"), expected)

        # Mode 2: two ramps of equal-length profiles, each with its own scale.
        left = generate("left.dem", "--profiles", "21", "--length", "30", "--landscape", "ramp", "--min", "0", "--max", "900")
        right = generate("right.dem", "--profiles", "13", "--length", "30", "--landscape", "ramp", "--min", "500",
                         "--max", "4000", "--utm")
        check("stitch: converter status", run_converter(converter, "2\nleft.dem\nright.dem\nstitch.tga\n", work) == 0)
        a = chopped(mode1_image(*parse_dem(left)))
        b = chopped(mode1_image(*parse_dem(right)))
        all_readers("stitch", os.path.join(work, "stitch.tga"), [ra + rb for ra, rb in zip(a, b)])

        # The GDAL-written DEMs against the elevations GDAL reads from them.
        if gdal is None:
            skip("the GDAL-written DEMs", "python3-gdal not installed to read their elevations")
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
                check(dem_name + ": rows GDAL adds are void", all(v == -32767 for row in extra for v in row))
                north_first = north_first[:length]
                scale = GrayScale(header_min, header_max)
                expected = [[(scale.gray(v), scale.exact(v)) for v in row] for row in north_first]
                # A name holds at most 39 characters: convert a copy in the work directory.
                shutil.copyfile(dem, os.path.join(work, "in.dem"))
                check(dem_name + ": converter status", run_converter(converter, "1\nin.dem\nin.tga\n", work) == 0)
                all_readers(dem_name, os.path.join(work, "in.tga"), expected)

    return harness.finish("interop")


if __name__ == "__main__":
    sys.exit(main())
