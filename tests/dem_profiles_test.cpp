// The two passes over the profiles: the longest profile, the import of every
// elevation as a gray level, void fill, short files and blocks of eight.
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


// The pipeline's order on one file: header pass, measuring pass, reopen,
// import and rotation. Raw rows 1..rows, cells 1..longest.
struct imported {
    std::int16_t rows = 0;
    std::int16_t longest = 0;
    float slope = 0, intercept = 0;
    std::string measure_output;
    std::vector<std::vector<int>> raw;
    std::vector<std::vector<int>> processed;
};

imported import_dem(const std::string& bytes, std::size_t read_size = std::size_t{1} << 16) {
    imported result;
    temp_dir dir;
    const std::string path = put(dir, "p.dem", bytes);
    bare_converter conv;
    conv->halted = false;  // the bare converter's dialogue ended early
    conv->infile1.set_read_size(read_size);
    conv->infile1.open(path.c_str());
    EXPECT_FALSE(conv->infile1.fail());
    conv->Common_Functions(conv->infile1, conv->rows);
    conv.take_output();
    result.rows = conv->rows;
    result.slope = conv->colormap_slope;
    result.intercept = conv->colormap_intercept;
    conv->raw_array = conv->New_Table(conv->rows + 1);
    EXPECT_TRUE(conv->allocate(conv->raw_array, conv->rows, limits::kRowBytes));
    conv->processed_array = conv->New_Table(limits::kTableRows);
    EXPECT_TRUE(conv->allocate2(conv->processed_array, limits::kRowBytes, conv->rows));
    conv->array_limit = conv->FindMaxColumn(conv->infile1, conv->rows);
    result.longest = conv->array_limit;
    result.measure_output = conv.take_output();
    conv->infile1.close();
    conv->infile1.open(path.c_str());
    conv->More_Common_Functions(conv->infile1, conv->rows, conv->array_limit);
    EXPECT_FALSE(conv->failure) << messages::line_of(conv->failure).text;
    for (int i = 1; i <= conv->rows; ++i) {
        std::vector<int> cells;
        for (int j = 1; j <= conv->array_limit; ++j) cells.push_back(conv->raw_array[i][j]);
        result.raw.push_back(cells);
    }
    for (int i = 1; i <= conv->array_limit; ++i) {
        std::vector<int> cells;
        for (int j = 1; j <= conv->rows; ++j) cells.push_back(conv->processed_array[i][j]);
        result.processed.push_back(cells);
    }
    return result;
}

constexpr int V = 255;
using rows_t = std::vector<std::vector<int>>;

struct profile_case {
    const char* title;
    std::string bytes;
    int longest;
    rows_t raw;
};

TEST(ProfilePasses, LengthsVoidFillAndShortFiles) {
    record_a_fields three;  // header 0..254: slope 1, intercept 0
    record_a_fields one;
    one.profiles = 1;
    const std::string lengths_354 = dem(three, {{1, 2, 3}, {4, 5, 6, 7, 8}, {9, 10, 11, 12}});
    // The third profile ends after two of its elevations; nothing follows.
    const std::string cut = dem(three, {{1, 2, 3}, {4, 5, 6, 7, 8}}) +
                            profile(3, 4, {9, 10});
    // Header says three profiles; the file holds one.
    const std::string missing = dem(three, {{1, 2, 3}});
    const std::vector<profile_case> cases = {
        {"lengths 3, 5, 4", lengths_354, 5,
         {{1, 2, 3, V, V}, {4, 5, 6, 7, 8}, {9, 10, 11, 12, V}}},
        {"tokens after the last profile change nothing",
         lengths_354 + "     1     4     9     1   7.5   8.5   0.0   1.0   2.0    77    88", 5,
         {{1, 2, 3, V, V}, {4, 5, 6, 7, 8}, {9, 10, 11, 12, V}}},
        {"the longest profile last", dem(three, {{1, 2}, {3, 4, 5}, {6, 7, 8, 9, 10, 11}}), 6,
         {{1, 2, V, V, V, V}, {3, 4, 5, V, V, V}, {6, 7, 8, 9, 10, 11}}},
        {"one profile", dem(one, {{7, 8, 9, 10}}), 4, {{7, 8, 9, 10}}},
        {"a profile of length 0", dem(three, {{1, 2}, {}, {3, 4}}), 2, {{1, 2}, {V, V}, {3, 4}}},
        {"a profile that ends early reads elevation 0", cut, 5,
         {{1, 2, 3, V, V}, {4, 5, 6, 7, 8}, {9, 10, 0, 0, V}}},
        {"missing profiles get rows of 255", missing, 3, {{1, 2, 3}, {V, V, V}, {V, V, V}}},
    };
    for (const profile_case& c : cases) {
        SCOPED_TRACE(c.title);
        imported got = import_dem(c.bytes);
        EXPECT_EQ(got.longest, c.longest);
        EXPECT_EQ(got.measure_output, "columns is  :" + std::to_string(c.longest) + "\n\n");
        EXPECT_EQ(got.raw, c.raw);
        // The rotation: processed[i][j] = raw[rows - j + 1][i].
        ASSERT_EQ(got.processed.size(), static_cast<std::size_t>(c.longest));
        for (int i = 1; i <= c.longest; ++i)
            for (int j = 1; j <= got.rows; ++j)
                ASSERT_EQ(got.processed[i - 1][j - 1], c.raw[got.rows - j][i - 1]);
    }
}

struct gray_case {
    const char* title;
    std::string min, max;
    std::vector<int> elevations, grays;
};

TEST(ProfilePasses, GrayMappingTruncatesAndWraps) {
    // -32767 x 84.666664f = -2774272.3..., truncated -2774272, which is 0 mod
    // 256 (computed offline); under slope 1 it is 1 mod 256.
    const std::vector<gray_case> cases = {
        {"header 0..254", "0.0", "254.0", {0, 254, 255, 256, -1, -32767}, {0, 254, 255, 0, 255, 1}},
        {"header 0..3", "0.0", "3.0", {0, 1, 2, 3, -32767}, {0, 84, 169, 253, 0}},
        {"a flat header maps everything to 0", "0.500000000000000D+03",
         "0.500000000000000D+03", {500, 0, -7}, {0, 0, 0}},
    };
    for (const gray_case& c : cases) {
        SCOPED_TRACE(c.title);
        record_a_fields f;
        f.profiles = 1;
        f.min = c.min;
        f.max = c.max;
        imported got = import_dem(dem(f, {c.elevations}));
        ASSERT_EQ(got.raw.size(), 1u);
        EXPECT_EQ(got.raw[0], c.grays);
    }
}

// Every value a block field can hold, 0 to 9999, in order, under headers
// whose scales step every few hundred values, every value, with a negative
// slope, or not at all: each level is the formula's, wherever the steps of
// the scaled value fall.
TEST(ProfilePasses, BlockFieldsTakeTheFormulasLevel) {
    const std::vector<std::pair<const char*, const char*>> headers = {
        {"0.0", "3000.0"}, {"-400.0", "2600.0"}, {"0.0", "254.0"},   {"0.0", "3.0"},
        {"17.0", "65000.0"}, {"9000.0", "0.0"},  {"0.0", "9999.0"}, {"1.5", "1.5"},
        {"-32767.0", "-100.0"}, {"123.0", "200.0"},
    };
    constexpr int kPerProfile = 1250;  // eight profiles hold 0 to 9999
    for (const auto& [min, max] : headers) {
        SCOPED_TRACE(std::string("header ") + min + ".." + max);
        record_a_fields f;
        f.profiles = 8;
        f.min = min;
        f.max = max;
        std::vector<std::vector<int>> profiles(8);
        for (int value = 0; value <= 9999; ++value) profiles[value / kPerProfile].push_back(value);
        imported got = import_dem(dem(f, profiles));
        ASSERT_EQ(got.raw.size(), 8u);
        for (int value = 0; value <= 9999; ++value) {
            const extended product = extended(static_cast<std::int16_t>(value)) * extended(got.slope);
            const extended v = product + extended(got.intercept);
            const int want = static_cast<int>(v.truncated() & 0xFF);
            ASSERT_EQ(got.raw[value / kPerProfile][value % kPerProfile], want) << "elevation " << value;
        }
    }
}

TEST(ProfilePasses, ImportStopsAtAProfileLongerThanARow) {
    // The file changed between the passes: the second profile now claims
    // 1500 elevations. No cell past a row's end is written (ASan watches).
    std::vector<int> long_profile(1500, 5);
    std::string tokens = i6(3) + i6(1) + d24(0) + d24(0) + d24(0) + d24(0) + d24(0) +
                         i6(1) + i6(2) + i6(3) + "\n" + profile(2, 1500, long_profile);
    temp_dir dir;
    const std::string path = put(dir, "long.dem", tokens);
    bare_converter conv;
    conv->halted = false;
    conv->rows = 2;
    conv->raw_array = conv->New_Table(3);
    ASSERT_TRUE(conv->allocate(conv->raw_array, 2, limits::kRowBytes));
    conv->Void_Rows(conv->raw_array, 0, 2);
    file::in_file in;
    in.open(path.c_str());
    conv->WriteImageData(in, 2, 1.0f, 0.0f, conv->raw_array, 3);
    // The pass ends no run itself: it records what went wrong.
    EXPECT_FALSE(conv->halted);
    EXPECT_EQ(conv.take_output(), "");
    EXPECT_EQ(std::string(messages::line_of(conv->failure).text),
              "Profile 2 of " + path + " holds 1500 elevations; a profile may hold at most 1499.");
    EXPECT_EQ(conv->raw_array[1][1], 1);
    EXPECT_EQ(conv->raw_array[1][3], 3);
    EXPECT_EQ(conv->raw_array[2][1], V) << "the long profile is not imported";
}

TEST(ProfilePasses, A1499ElevationProfileFillsARow) {
    std::vector<int> full(1499);
    for (int k = 0; k < 1499; ++k) full[static_cast<std::size_t>(k)] = k % 250;
    record_a_fields f;
    f.profiles = 1;
    imported got = import_dem(dem(f, {full}));
    EXPECT_EQ(got.longest, 1499);
    ASSERT_EQ(got.raw.size(), 1u);
    EXPECT_EQ(got.raw[0], full);
}

// Profiles of I6 fields as GDAL writes them, with what breaks a block of
// eight here and there: signs, five digits, -32767 run into the field
// before, record padding, line ends, tabs; read through buffers of many
// sizes. Under the 0..254 header the gray level is the elevation's low byte.
TEST(ProfilePasses, RandomProfilesImportAsTheirLowBytes) {
    std::mt19937_64 random(23);
    for (int round = 0; round < 40; ++round) {
        record_a_fields f;
        f.profiles = 2 + static_cast<long>(random() % 6);
        std::string bytes = record_a(f);
        rows_t want;
        std::size_t longest = 0;
        for (long p = 1; p <= f.profiles; ++p) {
            const long length = static_cast<long>(random() % 300);
            std::string b = i6(1) + i6(p) + i6(length) + i6(1) + d24(0) + d24(0) + d24(0) + d24(0) + d24(254);
            std::vector<int> grays;
            for (long k = 0; k < length; ++k) {
                const unsigned kind = random() % 100;
                int e = static_cast<int>(random() % 10000);
                if (kind < 3) e = -static_cast<int>(random() % 1000);
                else if (kind < 5) e = 10000 + static_cast<int>(random() % 22768);
                else if (kind < 7) e = -32767;
                else if (kind < 40) e = static_cast<int>(random() % 10);
                b += i6(e);  // -32767 fills its field and runs into the one before
                if (random() % 40 == 0) b += std::vector<std::string>{"    ", "\n", "\r\n", "\t", " "}[random() % 5];
                grays.push_back(e & 0xFF);
            }
            bytes += b;
            want.push_back(grays);
            longest = std::max(longest, grays.size());
        }
        for (std::vector<int>& row : want) row.resize(longest, V);
        const std::size_t read_size = round % 2 ? 1 + random() % 200 : std::size_t{1} << 16;
        SCOPED_TRACE("round " + std::to_string(round) + ", read size " + std::to_string(read_size));
        imported got = import_dem(bytes, read_size);
        ASSERT_EQ(got.longest, static_cast<int>(longest));
        ASSERT_EQ(got.raw, want);
    }
}

}  // namespace
