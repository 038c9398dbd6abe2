// Mode 1 end to end: images of hand-made DEMs of every shape and header scale,
// the GDAL-written fixtures with each kind of line end, and the orientation.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dem_model.h"
#include "end_to_end.h"
#include "support.h"

namespace {

using namespace e2e;
using model::dem_plan;
using model::make_dem;
using model::pixel;
using model::ramps;
using support::run_result;
using support::temp_dir;

class ModeOne : public EndToEnd {};

void expect_image_of_model(const std::string& dem, const std::string& got) {
    const std::string expected = model::mode1_tga(model::parse_dem(dem));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(static_cast<unsigned char>(got[k]), static_cast<unsigned char>(expected[k])) << "byte " << k;
}

// Profiles of different lengths: the image is as wide as the profile count
// and as high as the longest profile, and the cells above a shorter
// profile's end are void (255), every other cell not.
struct shape_case {
    const char* what;
    std::vector<int> lengths;
    int width, height;
    std::vector<std::pair<int, int>> voids;  // (row from the bottom, column)
};

TEST_F(ModeOne, ImageShapeFollowsTheProfiles) {
    const std::vector<shape_case> cases = {
        {"profiles of 5, 7 and 6", {5, 7, 6}, 3, 7, {{6, 1}, {7, 1}, {7, 3}}},
        {"one profile is one pixel wide", {9}, 1, 9, {}},
        {"one sample", {1}, 1, 1, {}},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.what);
        dem_plan s;
        s.profiles = ramps(c.lengths, 100);
        s.min = 0;
        s.max = 1000;
        const std::string dem = make_dem(s);
        const std::string tga = mode1(dem);
        ASSERT_EQ(tga.size(), 786u + static_cast<std::size_t>(c.width * c.height));
        EXPECT_EQ(model::tga_width(tga), c.width);
        EXPECT_EQ(model::tga_height(tga), c.height);
        for (int i = 1; i <= c.height; ++i)
            for (int j = 1; j <= c.width; ++j) {
                const bool void_cell = std::count(c.voids.begin(), c.voids.end(), std::make_pair(i, j)) > 0;
                EXPECT_EQ(pixel(tga, i, j) == 255, void_cell) << "row " << i << ", column " << j;
            }
        expect_image_of_model(dem, tga);
    }
}

// The largest image the grids hold, 1499 profiles of up to 1499 elevations:
// the last profile is the only one that reaches the top row, so the last
// cell of the raw grid's last row and the image grid's last row and column
// each carry a sample, and every other cell of the top row is void.
TEST_F(ModeOne, TheLargestImageFillsItsLastRowAndColumn) {
    std::vector<int> lengths(1499, 1498);
    lengths.back() = 1499;
    dem_plan s;
    s.profiles = ramps(lengths, 7);
    s.min = 0;
    s.max = 3000;
    const std::string dem = make_dem(s);
    const std::string tga = mode1(dem);
    ASSERT_EQ(tga.size(), 786u + 1499u * 1499u);
    EXPECT_NE(pixel(tga, 1499, 1499), 255);
    EXPECT_EQ(pixel(tga, 1499, 1498), 255);
    EXPECT_EQ(pixel(tga, 1499, 1), 255);
    EXPECT_NE(pixel(tga, 1498, 1), 255);
    expect_image_of_model(dem, tga);
}

// Header scales whose gray levels are worth every byte: a plain one, the
// 0..3 scale whose rounded-down slope puts the maximum at 253, wrap-around
// outside the range, the 7/7 intercept of -2^-56, a flat header, and a range
// that wraps to a negative slope.
struct scale_case {
    const char* what;
    double min, max;
    std::vector<int> elevations;
};

TEST_F(ModeOne, GrayLevelsOfHeaderScales) {
    const scale_case cases[] = {
        {"0..1000", 0, 1000, {0, 1, 499, 500, 999, 1000}},
        {"0..3", 0, 3, {0, 1, 2, 3}},
        {"0..254 wraps", 0, 254, {0, 254, 255, 256, -1, -2, -32767, 32767}},
        {"7/7 intercept", 0, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"flat header", 500, 500, {500, 0, -32767, 1200}},
        {"range wraps negative", -30000, 30000, {-30000, 0, 30000, 12345}},
        {"negative minimum", -12.7, 1234.9, {-12, 0, 617, 1234}},
    };
    for (const scale_case& c : cases) {
        SCOPED_TRACE(c.what);
        dem_plan s;
        s.min = c.min;
        s.max = c.max;
        s.profiles = {c.elevations, c.elevations};
        const std::string dem = make_dem(s);
        EXPECT_TRUE(mode1(dem) == model::mode1_tga(model::parse_dem(dem)));
    }
}

// Away from a terminal the quad name reaches the console byte for byte, so
// that scripts and stored reports see the field as the file holds it.
TEST_F(ModeOne, QuadNameGoesToAPipeAsItStands) {
    dem_plan s;
    s.profiles = ramps({3, 3});
    s.quad = "\x1b]0;TITLE\x07\x1b[2J\x1b[6n\x7f\xc3\xa9\x9b NAME";
    run_result r;
    mode1(make_dem(s), &r);
    EXPECT_NE(r.out.find("\nQuad name field: " + s.quad + "\n"), std::string::npos) << r.out;
}

// The quad name as the report shows it, written out by hand for each field
// (the model's report trims by the same rule, so it is checked here too):
// trailing blanks go, from one short of the field's end down to its second
// character, and a NUL ends the name.
struct quad_case {
    const char* what;
    std::string field;  // the 144 bytes of record A's name field
    std::string shown;
};

TEST_F(ModeOne, QuadNameShownWithoutTrailingBlanks) {
    const std::vector<quad_case> cases = {
        {"a name, then blanks", "SAN FRANCISCO S" + std::string(129, ' '), "SAN FRANCISCO S"},
        {"blanks between words stay", "A  B" + std::string(140, ' '), "A  B"},
        {"tabs and form feeds trimmed like blanks", "NAME\t\f\v " + std::string(136, ' '), "NAME"},
        {"a letter in the last byte keeps the blanks before it", std::string(143, ' ') + "Z", " "},
        {"a name, blanks, a letter in the last byte", "ABC" + std::string(140, ' ') + "Y", "ABC"},
        {"one blank in the last byte stays", std::string(143, 'q') + " ", std::string(143, 'q') + " "},
        {"one letter, then blanks", "A" + std::string(143, ' '), "A"},
        {"blanks only", std::string(144, ' '), " "},
        {"a NUL ends the name", std::string("NAME  \0REST", 11) + std::string(133, ' '), "NAME"},
        {"every byte a letter", std::string(144, 'w'), std::string(144, 'w')},
    };
    for (const quad_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.field.size(), 144u);
        dem_plan s;
        s.profiles = ramps({3, 3});
        s.quad = c.field;
        const std::string dem = make_dem(s);
        run_result r;
        mode1(dem, &r);
        const std::string line = "\nQuad name field: " + c.shown + "\n\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out.substr(0, 600);
        EXPECT_EQ(model::header_report(model::parse_dem(dem)).rfind(line, 0), 0u);
    }
}

// Each line-end kind: the GDAL-written fixtures (no line ends, CR LF, void
// cells, a negative minimum), the same DEM with LF after every block, and
// generated DEMs with LF and CR LF line ends.
class FixtureImages : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(FixtureImages, PixelsFollowTheGrayMapping) {
    const std::string which = GetParam();
    std::string dem;
    if (which == "geo_50x40_lf") {
        dem = model::with_eol_after_blocks(support::read_file(support::data_path("geo_50x40.dem")), "\n");
    } else if (which.rfind("demgen_", 0) == 0) {
        temp_dir dir;
        support::demgen({"--profiles", "37", "--length", "180", "--vary", "--min", "-50", "--max", "3210", "--landscape",
                         "sample", "--eol", which.substr(7), dir.file("g.dem")});
        dem = support::read_file(dir.file("g.dem"));
    } else {
        dem = support::read_file(support::data_path(which + ".dem"));
    }
    ASSERT_FALSE(dem.empty());
    expect_image_of_model(dem, mode1(dem));
}

INSTANTIATE_TEST_SUITE_P(LineEnds, FixtureImages,
                         ::testing::Values("geo_50x40", "geo_50x40_crlf", "geo_50x40_void", "utm_50x40_neg",
                                           "geo_50x40_lf", "demgen_lf", "demgen_crlf", "demgen_none"));

// A capital F on a flat plain: north up and west left, so the stem is at the
// left and the top bar at the top (the last rows of the file).
TEST_F(ModeOne, LetterFShowsNorthUpWestLeft) {
    temp_dir dir;
    support::demgen({"--profiles", "40", "--length", "50", "--landscape", "F", "--min", "0", "--max", "254",
                     dir.file("f.dem")});
    const std::string tga = mode1(support::read_file(dir.file("f.dem")));
    ASSERT_EQ(tga.size(), 786u + 40u * 50u);
    int top = 0, bottom = 1000, left = 1000, right = 0;
    for (int i = 1; i <= 50; ++i)
        for (int j = 1; j <= 40; ++j)
            if (pixel(tga, i, j) == 254) {
                top = std::max(top, i);
                bottom = std::min(bottom, i);
                left = std::min(left, j);
                right = std::max(right, j);
            }
    ASSERT_GT(top, bottom + 10);
    ASSERT_GT(right, left + 10);
    // The stem: the whole left column of the box.
    for (int i = bottom; i <= top; ++i) EXPECT_EQ(pixel(tga, i, left), 254) << "stem, row " << i;
    // The top bar runs to the right edge of the box; the bottom row does not.
    EXPECT_EQ(pixel(tga, top, right), 254);
    EXPECT_EQ(pixel(tga, bottom, right), 0);
    int bottom_run = 0;
    while (pixel(tga, bottom, left + bottom_run) == 254) ++bottom_run;
    EXPECT_LT(bottom_run, (right - left + 1) / 2);
    // The right edge of the box is lit only near its top.
    EXPECT_EQ(pixel(tga, (top + bottom) / 2 - 6, right), 0);
}

}  // namespace
