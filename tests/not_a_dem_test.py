#!/usr/bin/python3
"""Files that hold no DEM, in either mode: one line naming the file, exit
status 1, the output empty, never a 0-pixel image. The same on Windows.

    not_a_dem_test.py CONVERTER DEMGEN
"""
import os
import shutil
import sys

import output_faults
from harness import check
from output_faults import CLOSING, converter, read, size


def not_a_dem(d, refs):
    """Files that hold no image: one line naming the file, exit status 1, the
    output empty. Each file is judged as soon as its header has been read: a
    stitch whose first file fails never reads the second's header, so the
    console shows one header report only. A text whose numbers the header
    pass takes for a profile count holds no first profile where record A
    ends."""
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "station_log.txt"), d)
    no_profile = "holds no profile where its header ends"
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
        ("1\nstation_log.txt\nout.tga\n", "station_log.txt", no_profile, 1),
        ("2\nstation_log.txt\nsmall.dem\nout.tga\n", "station_log.txt", no_profile, 1),
        ("2\nsmall.dem\nstation_log.txt\nout.tga\n", "station_log.txt", no_profile, 2),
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


if __name__ == "__main__":
    sys.exit(output_faults.main("not_a_dem_test", [not_a_dem]))
