// The header pass over record A: the quad name, the report of units,
// corners and elevations, the gray scale, and where the first profile starts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dem_fixtures.h"
#include "numeric/extended.h"
#include "support.h"

namespace {

using support::bare_converter;
using support::d24;
using support::i6;
using support::right;
using support::temp_dir;
using support::write_file;
using namespace dem_fixtures;

struct name_case {
    const char* title;
    std::string field;  // 144 bytes
    std::string shown;
};

TEST(HeaderPass, NameFieldTrim) {
    const std::string twelve = "ABCDEFGHIJKL";
    const std::vector<name_case> cases = {
        {"text then blanks", twelve + std::string(132, ' '), twelve},
        {"blanks then a letter in the last byte", std::string(143, ' ') + "Z", " "},
        {"143 letters and one blank", std::string(143, 'q') + " ", std::string(143, 'q') + " "},
        {"text, blanks, a last letter", "ABC" + std::string(140, ' ') + "Y", "ABC"},
        {"blanks only", std::string(144, ' '), " "},
        {"text up to the last byte", std::string(144, 'w'), std::string(144, 'w')},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(c.field.size(), 144u);
        temp_dir dir;
        const std::string path = put(dir, "n.dem", c.field + "     1");
        bare_converter conv;
        file::in_file in;
        in.open(path.c_str());
        conv->Get_Namefield(in);
        EXPECT_EQ(in.tell(), 144u);
        EXPECT_EQ(conv.take_output(), "\nQuad name field: " + c.shown + "\n");
        EXPECT_EQ(std::string(conv->name), c.shown);
        EXPECT_EQ(conv->name[144], '\0');
    }
    // The first case in detail: zero bytes at 12 to 142, the blank at 143 stays.
    temp_dir dir;
    const std::string path = put(dir, "n.dem", twelve + std::string(132, ' '));
    bare_converter conv;
    file::in_file in;
    in.open(path.c_str());
    conv->Get_Namefield(in);
    for (int k = 12; k <= 142; ++k) EXPECT_EQ(conv->name[k], '\0') << k;
    EXPECT_EQ(conv->name[143], ' ');
}

struct statistics_case {
    const char* title;
    std::string min_text, max_text;
    int minelev, maxelev, elevrange;
};

std::string statistics_tokens(const std::string& min_text, const std::string& max_text) {
    std::string s = i6(3) + i6(2) + i6(4);
    const double corners[8] = {-324000, 108000, -324000, 111600, -320400, 111600, -320400, 108000};
    for (double c : corners) s += d24(c);
    return s + right(min_text, 24) + right(max_text, 24) + " ";
}

TEST(HeaderPass, ElevationsTruncateAndKeepTheirLow16Bits) {
    // Low 16 bits of the truncated values, computed offline with Python:
    // int(float("0.314159265358979E+20")) % 65536 == 24576, and
    // int(float("0.123456789012345E+18")) % 65536 == 61600 (-3936 as int16).
    const std::vector<statistics_case> cases = {
        {"fractions truncate", "0.127000000000000D+02", "0.123490000000000D+04", 12, 1234, 1222},
        {"toward zero", "-0.127000000000000D+02", "0.100000000000000D+03", -12, 100, 112},
        {"range wraps", "-0.300000000000000D+05", "0.300000000000000D+05", -30000, 30000, -5536},
        {"beyond 16 bits", "0.000000000000000D+00", "0.700009000000000D+05", 0, 4464, 4464},
        {"below int64 range", "0.000000000000000D+00", "0.123456789012345D+18", 0, -3936, -3936},
        {"beyond int64 range", "-0.314159265358979D+20", "0.314159265358979D+20", -24576, 24576,
         -16384},
        {"1e300 has no low bits", "-1e300", "1e300", 0, 0, 0},
        {"infinite counts as 0", "-1D999", "1D999", 0, 0, 0},
    };
    for (const statistics_case& c : cases) {
        SCOPED_TRACE(c.title);
        temp_dir dir;
        const std::string path = put(dir, "s.dem", statistics_tokens(c.min_text, c.max_text));
        bare_converter conv;
        file::in_file in;
        in.open(path.c_str());
        std::int16_t range = 99, max = 99;
        conv->Write_Statistics(in, range, max);
        EXPECT_EQ(max, c.maxelev);
        EXPECT_EQ(range, c.elevrange);
        const std::string out = conv.take_output();
        EXPECT_NE(out.find("\nMinimum elevation: " + std::to_string(c.minelev) + "\n"),
                  std::string::npos)
            << out;
    }
}

TEST(HeaderPass, StatisticsReportShowsCornersYThenX) {
    temp_dir dir;
    const std::string path = put(
        dir, "s.dem", statistics_tokens("0.127000000000000D+02", "0.123490000000000D+04"));
    bare_converter conv;
    file::in_file in;
    in.open(path.c_str());
    std::int16_t range = 0, max = 0;
    conv->Write_Statistics(in, range, max);
    EXPECT_EQ(conv.take_output(),
              "\nUnits code (ground planametric coordinates): 3\n"
              "Units code (elevation coordinates): 2\n\n"
              "Ground coordinates of 4 corners of DEM: (in arc-seconds) \n"
              "  108000.0000  -324000.0000\n"
              "  111600.0000  -324000.0000\n"
              "  111600.0000  -320400.0000\n"
              "  108000.0000  -320400.0000\n"
              "\nMinimum elevation: 12\n"
              "Maximum elevation: 1234\n"
              "Elevation range: 1222\n");
}

struct slope_case {
    std::int16_t elevrange, maxelev;
    float slope, intercept;
    const char* shown;  // the two report lines
};

TEST(HeaderPass, GrayScaleInExtendedPrecision) {
    const std::vector<slope_case> cases = {
        {1000, 1500, 0.254f, -127.0f,
         "Colormap slope value: 0.25400\nColormap intercept value: -127.00000\n"},
        {254, 254, 1.0f, 0.0f, "Colormap slope value: 1.00000\nColormap intercept value: 0.00000\n"},
        {3, 3, 84.666664f, 0.0f,
         "Colormap slope value: 84.66666\nColormap intercept value: 0.00000\n"},
        // 7 x q from the unrounded quotient misses 254 by one unit.
        {7, 7, 254.0f / 7.0f, -0x1p-56f,
         "Colormap slope value: 36.28571\nColormap intercept value: -0.00000\n"},
        // A flat header: no division, every sample maps to gray 0.
        {0, 500, 0.0f, 0.0f, "Colormap slope value: 0.00000\nColormap intercept value: 0.00000\n"},
        // A wrapped range gives a negative scale; both floats computed offline
        // with exact rational arithmetic rounded to 64 and then 24 bits.
        {-5536, 30000, -0.04588150233030319f, 1630.445068359375f,
         "Colormap slope value: -0.04588\nColormap intercept value: 1630.44507\n"},
    };
    for (const slope_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elevrange) + "/" + std::to_string(c.maxelev));
        bare_converter conv;
        float slope = 99, intercept = 99;
        conv->Calculate_Slope(c.elevrange, slope, intercept, c.maxelev);
        EXPECT_EQ(slope, c.slope);
        EXPECT_EQ(intercept, c.intercept);
        EXPECT_EQ(conv.take_output(), c.shown);
    }
}

// The whole report of the header pass over DEMs that GDAL wrote, in
// geographic and UTM coordinates, and the place it leaves the stream: at the
// first profile's number of elevations.
struct fixture_report {
    const char* fixture;
    std::string name;  // the quad name as shown, trailing blanks trimmed
    std::string lines;  // the report after the name
    int maxelev, elevrange;
};

TEST(HeaderPass, WholeReportOfGdalFixtures) {
    const std::vector<fixture_report> cases = {
        {"geo_50x40.dem",
         std::string(27, ' ') + "geo_50x40.dem" + std::string(69, ' ') + "-117 0 0.0000  34 0 0.0000",
         "\nUnits code (ground planametric coordinates): 3\n"
         "Units code (elevation coordinates): 2\n\n"
         "Ground coordinates of 4 corners of DEM: (in arc-seconds) \n"
         "  122400.0000  -421200.0000\n"
         "  122517.0000  -421200.0000\n"
         "  122517.0000  -421053.0000\n"
         "  122400.0000  -421053.0000\n"
         "\nMinimum elevation: 0\n"
         "Maximum elevation: 3000\n"
         "Elevation range: 3000\n"
         "Colormap slope value: 0.08467\n"
         "Colormap intercept value: 0.00000\n"
         "rows is:  50\n",
         3000, 3000},
        {"utm_50x40_neg.dem", std::string(23, ' ') + "utm_50x40_neg.dem",
         "\nUnits code (ground planametric coordinates): 2\n"
         "Units code (elevation coordinates): 2\n\n"
         "Ground coordinates of 4 corners of DEM: (in arc-seconds) \n"
         "  3800000.0000  500000.0000\n"
         "  3801170.0000  500000.0000\n"
         "  3801170.0000  501470.0000\n"
         "  3800000.0000  501470.0000\n"
         "\nMinimum elevation: -400\n"
         "Maximum elevation: 2600\n"
         "Elevation range: 3000\n"
         "Colormap slope value: 0.08467\n"
         "Colormap intercept value: 33.86666\n"
         "rows is:  50\n",
         2600, 3000},
    };
    for (const fixture_report& c : cases) {
        SCOPED_TRACE(c.fixture);
        bare_converter conv;
        file::in_file& in = conv->infile1;
        in.open(support::data_path(c.fixture).c_str());
        ASSERT_FALSE(in.fail());
        std::int16_t rows = 0;
        conv->Common_Functions(in, rows);
        EXPECT_EQ(conv.take_output(), "\nQuad name field: " + c.name + "\n" + c.lines);
        EXPECT_EQ(rows, 50);
        EXPECT_EQ(conv->maxelev, c.maxelev);
        EXPECT_EQ(conv->elevrange, c.elevrange);
        EXPECT_EQ(conv->next_integer(in), 40) << "the first profile's number of elevations";
    }
}

TEST(HeaderPass, ProfileCountAndItsReportLine) {
    temp_dir dir;
    record_a_fields f;
    f.profiles = 421;
    const std::string path = put(dir, "a.dem", record_a(f));
    bare_converter conv;
    file::in_file in;
    in.open(path.c_str());
    conv->Common_Functions(in, conv->rows);
    const std::string out = conv.take_output();
    const std::string last = "rows is:  421\n";
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
    EXPECT_EQ(conv->rows, 421);
}

TEST(HeaderPass, ACornerOfNineteenDigitsIsReportedAsStrtodReadsIt) {
    // strtod gives 247859538880105.25; rounding the mantissa first would
    // show 247859538880105.2812.
    std::string s = i6(3) + i6(2) + i6(4) + right("2478595388801052520e-4", 24);
    for (int k = 1; k < 8; ++k) s += d24(108000);
    s += right("0.0", 24) + right("254.0", 24) + " ";
    temp_dir dir;
    const std::string path = put(dir, "c.dem", s);
    bare_converter conv;
    file::in_file in;
    in.open(path.c_str());
    std::int16_t range = 0, max = 0;
    conv->Write_Statistics(in, range, max);
    const std::string out = conv.take_output();
    EXPECT_NE(out.find("\n  108000.0000  247859538880105.2500\n"), std::string::npos) << out;
}

// Header pass and Find_Position on the same file: the same place, the first
// profile's number of elevations next.
struct layout_case {
    const char* title;
    std::string path;  // a fixture, or empty for `bytes`
    std::string bytes;
    int first_length;
};

TEST(HeaderPass, FindPositionConsumesExactlyWhatTheHeaderPassDoes) {
    const std::vector<std::vector<int>> profiles = {{10, 20, 30}, {40, 50, 60, 70}};
    record_a_fields three_profiles;
    record_a_fields old_layout;   // blanks in bytes 893 to 1024
    record_a_fields new_layout;   // datums, edition and percent void there
    new_layout.tail = i6(4) + i6(0) + i6(2) + i6(3) + "  1999" + i6(0);
    record_a_fields datums_1_1;   // fields there that read like a profile's numbers
    datums_1_1.tail = i6(1) + i6(1) + i6(2) + i6(1);
    record_a_fields short_a;      // the first profile right after byte 892
    short_a.record_bytes = 892;
    record_a_fields a917;         // a record A of 917 bytes
    a917.tail = i6(0) + i6(0) + i6(0);
    a917.record_bytes = 917;
    // Converted DEMs whose first profile is column 0, with a 1 in byte 893 and
    // -0.100000 in bytes 910 to 918 of record A (counted from 1).
    record_a_fields converted;
    converted.tail = std::string("1").append(16, ' ').append("-0.100000");
    // 39079G6's layout: that, with the profile count left in its field, so
    // that the 27 bytes after it end two bytes short of 892.
    record_a_fields left_count = converted;
    left_count.count_field = "   3  ";
    // 39109h1's: the count left in its field and a line feed after byte 892,
    // the first profile right behind it.
    record_a_fields short_left = short_a;
    short_left.count_field = "  3   ";
    // Three bytes more in the blanks after the level code: the 27 bytes after
    // the count end at 895, where the first profile stands, and no offset
    // where writers put it holds one.
    std::string shifted = record_a(three_profiles);
    shifted.insert(150, "   ");
    shifted = shifted.substr(0, 895) + profile(1, 3, {10, 20, 30}) + profile(2, 4, {40, 50, 60, 70});
    const std::string line_feed_at_892 =
        record_a(short_left) + "\n" + profile(1, 3, {10, 20, 30}) + profile(2, 4, {40, 50, 60, 70});
    const std::vector<layout_case> cases = {
        {"geo fixture", support::data_path("geo_50x40.dem"), "", 40},
        {"geo fixture with CR LF", support::data_path("geo_50x40_crlf.dem"), "", 40},
        {"geo fixture with voids", support::data_path("geo_50x40_void.dem"), "", 40},
        {"UTM fixture", support::data_path("utm_50x40_neg.dem"), "", 40},
        {"old layout", "", dem(old_layout, profiles), 3},
        {"newer layout", "", dem(new_layout, profiles), 3},
        // Vertical and horizontal datums 1, edition 2, 1 % void: 1024 comes
        // first.
        {"newer layout whose fields read 1, 1, 2, 1", "", dem(datums_1_1, profiles), 3},
        {"first profile at offset 892", "", dem(short_a, profiles), 3},
        {"first profile at offset 917", "", dem(a917, profiles), 3},
        {"column 0 at offset 1024 after fields past byte 892", "", dem(converted, profiles, 0), 3},
        {"the count left in its field, column 0 at offset 1024", "", dem(left_count, profiles, 0), 3},
        {"the count left in its field, a line feed at 892", "", line_feed_at_892, 3},
        {"the first profile where the bytes after the count end past 892", "", shifted, 3},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.title);
        temp_dir dir;
        const std::string path = c.path.empty() ? put(dir, "l.dem", c.bytes) : c.path;
        bare_converter conv;
        file::in_file header, position;
        header.open(path.c_str());
        position.open(path.c_str());
        ASSERT_FALSE(header.fail());
        std::int16_t rows = 0;
        conv->Common_Functions(header, rows);
        const std::string report = conv.take_output();
        conv->Find_Position(position);
        EXPECT_FALSE(conv->failure) << messages::line_of(conv->failure).text;
        EXPECT_EQ(conv.take_output(), "") << "Find_Position shows nothing";
        EXPECT_EQ(position.tell(), header.tell());
        EXPECT_EQ(conv->next_integer(header), c.first_length);
        EXPECT_EQ(conv->next_integer(position), c.first_length);
        if (c.path.empty()) {
            EXPECT_EQ(rows, 3);
        } else {
            EXPECT_EQ(rows, 50);
        }
    }
}

struct refusal_case {
    const char* title;
    std::string bytes;
    std::string line;  // after the file's name; empty where the header pass goes on
};

// A header that gives profiles but no place that holds the first of them,
// or a record A of 1024 bytes whose bytes 859 to 864 give another count than
// its fields: the header pass records it, and Find_Position records the same
// on the same file.
TEST(HeaderPass, NoFirstProfileOrAnotherCountInItsColumnsIsRefused) {
    const std::vector<std::vector<int>> profiles = {{10, 20, 30}, {40, 50, 60, 70}};
    record_a_fields three;
    const std::string a = record_a(three);
    // Norwegian 10 m DEMs: the resolution as blank-padded fixed reals, which
    // the tokens read as the rows of profiles (10) and the profile count (10).
    record_a_fields fixed_reals;
    fixed_reals.resolution = "   10.000000   10.000000    0.100000";
    record_a_fields letters = fixed_reals;
    letters.count_field = "  ab  ";
    record_a_fields two_runs = fixed_reals;
    two_runs.count_field = "  1 1 ";
    record_a_fields short_fixed = fixed_reals;
    short_fixed.record_bytes = 892;
    record_a_fields none;
    none.profiles = 0;
    // A 917-byte record A whose first profile numbers its column 0: at 917
    // only a column 1 is taken, and no other place holds a profile.
    record_a_fields a917;
    a917.tail = i6(0) + i6(0) + i6(0);
    a917.record_bytes = 917;
    const std::string no_profile = " holds no profile where its header ends: \"";
    const std::string cut = " ends inside profile 1 of 3: the file is cut short.";
    const std::vector<refusal_case> cases = {
        {"text after record A", a + "NOT A PROFILE AT ALL", no_profile + "NOT A PROFILE AT\" stands where the first profile should be."},
        {"control bytes there are masked", a + "\x1b[2J 1 1 9", no_profile + "?[2J 1 1 9\" stands where the first profile should be."},
        {"column 0 at offset 917", dem(a917, profiles, 0), no_profile + "0 0 0 1\" stands where the first profile should be."},
        {"the resolution as fixed reals", dem(fixed_reals, profiles),
         " gives 3 profiles in bytes 859 to 864 of its header but 10 by its fields: the header is not in the "
         "standard columns."},
        {"a long text is quoted in part", a + std::string(100, 'x'),
         no_profile + std::string(40, 'x') + "\" stands where the first profile should be."},
        {"the quote ends before a blank it has no room for", a + std::string(39, 'x') + " y z w",
         no_profile + std::string(39, 'x') + "\" stands where the first profile should be."},
        {"a zero byte is quoted as a question mark", a + std::string("0\0 1 2 3", 8),
         no_profile + "0? 1 2 3\" stands where the first profile should be."},
        {"cut inside record A after the count", a.substr(0, 880), cut},
        {"cut at the end of record A", a, cut},
        {"cut inside the first profile's numbers", a + i6(1) + i6(1) + i6(3), cut},
        // No refusal here: a count in bytes 859 to 864 says nothing unless
        // record A fills its 1024 bytes and holds a plain integer there.
        {"letters in bytes 859 to 864", dem(letters, profiles), ""},
        {"two runs of digits in bytes 859 to 864", dem(two_runs, profiles), ""},
        {"another count before byte 1024", record_a(short_fixed) + "\n" + dem(fixed_reals, profiles).substr(1024), ""},
        // Nor where the header gives no profiles: the pipeline says so.
        {"no profiles and none given", record_a(none), ""},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.title);
        temp_dir dir;
        const std::string path = put(dir, "r.dem", c.bytes);
        bare_converter conv;
        file::in_file header, position;
        header.open(path.c_str());
        position.open(path.c_str());
        std::int16_t rows = 0;
        conv->Common_Functions(header, rows);
        conv.take_output();
        const std::string line = c.line.empty() ? "" : path + c.line;
        EXPECT_EQ(std::string(messages::line_of(conv->failure).text), line);
        conv->failure = messages::fault();
        conv->Find_Position(position);
        EXPECT_EQ(std::string(messages::line_of(conv->failure).text), line) << "Find_Position";
        EXPECT_EQ(position.tell(), header.tell());
    }
}

}  // namespace
