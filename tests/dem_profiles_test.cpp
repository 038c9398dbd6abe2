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
// import and rotation. Raw rows 1..rows, cells 1..longest. A pass that
// records a fault ends the pipeline: `fault` is its line, `pass` 1 for the
// measuring pass and 2 for the import.
struct imported {
    std::string fault;
    int pass = 0;
    std::int16_t rows = 0;
    std::int16_t longest = 0;
    float slope = 0, intercept = 0;
    std::string measure_output;
    std::vector<std::vector<int>> raw;
    std::vector<std::vector<int>> processed;
};

imported import_dem(const std::string& bytes, std::size_t read_size = std::size_t{1} << 16,
                    bool may_fail = false) {
    imported result;
    temp_dir dir;
    const std::string path = put(dir, "p.dem", bytes);
    bare_converter conv;
    auto failed = [&](int pass) {
        if (!conv->failure) return false;
        result.fault = messages::line_of(conv->failure).text;
        result.pass = pass;
        EXPECT_TRUE(may_fail) << result.fault;
        return true;
    };
    conv->halted = false;  // the bare converter's dialogue ended early
    conv->infile1.set_read_size(read_size);
    conv->infile1.open(path.c_str());
    EXPECT_FALSE(conv->infile1.fail());
    conv->Common_Functions(conv->infile1, conv->rows);
    conv.take_output();
    if (failed(0)) return result;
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
    if (failed(1)) return result;
    conv->infile1.close();
    conv->infile1.open(path.c_str());
    conv->More_Common_Functions(conv->infile1, conv->rows, conv->array_limit);
    if (failed(2)) return result;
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
        {"the last profile of length 0 ends the file", dem(three, {{1, 2}, {3, 4}, {}}), 2,
         {{1, 2}, {3, 4}, {V, V}}},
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

struct cut_case {
    const char* title;
    std::string bytes;
    int pass;     // the pass that meets the end
    int profile;  // the profile the file ends in
    int count = 3;
};

// Where an elevation or a header field of one of the header's profiles
// would begin at the end of the file, the pass that gets there first records
// it and reads no further: the measuring pass for every profile's header and
// for the elevations of all but the last, the import for the last one's.
// Read through buffers of every size up to a few fields, so that the end
// falls at every place of a refill.
TEST(ProfilePasses, AFileCutShortEndsThePassThatMeetsTheEnd) {
    record_a_fields three;
    const std::string whole = dem(three, {{1, 2, 3}, {4, 5, 6, 7, 8}, {9, 10, 11, 12}});
    const std::size_t first = record_a(three).size();      // profile 1 starts here
    const std::size_t second = first + 24 + 5 * 24 + 3 * 6;  // and profile 2 here
    const std::size_t header = 4 * 6 + 5 * 24;               // fields 1 to 9
    record_a_fields one;
    one.profiles = 1;
    const std::string single = dem(one, {{1, 2, 3}});
    // Twenty elevations: two blocks of eight, then four read one by one.
    const std::string twenty = dem(one, {std::vector<int>(20, 7)});
    std::string claims_24 = twenty;
    claims_24.replace(first + 12, 6, i6(24));
    const std::vector<cut_case> cases = {
        {"inside the first profile's header", whole.substr(0, first + 30), 1, 1},
        {"before the first profile's maximum", whole.substr(0, first + header - 24), 1, 1},
        {"inside the first profile's elevations", whole.substr(0, first + header + 12), 1, 1},
        {"in the blanks before the first profile's last elevation", whole.substr(0, first + header + 14), 1, 1},
        {"after a whole profile", whole.substr(0, second), 1, 2},
        {"with blanks after a whole profile", whole.substr(0, second) + "  \n ", 1, 2},
        {"inside a later header", whole.substr(0, second + 18), 1, 2},
        {"after the last profile's header", whole.substr(0, whole.size() - 4 * 6), 2, 3},
        {"before the last profile's last elevation", whole.substr(0, whole.size() - 6), 2, 3},
        {"in the blanks before the last elevation", whole.substr(0, whole.size() - 3), 2, 3},
        {"inside the header of a single profile", single.substr(0, first + 30), 1, 1, 1},
        {"before the last elevation after two blocks", twenty.substr(0, twenty.size() - 6), 2, 1, 1},
        {"a count beyond the elevations after two blocks", claims_24, 2, 1, 1},
    };
    for (const cut_case& c : cases) {
        for (std::size_t read_size : {std::size_t{1} << 16, std::size_t{1}, std::size_t{7}, std::size_t{50}}) {
            SCOPED_TRACE(std::string(c.title) + ", read size " + std::to_string(read_size));
            imported got = import_dem(c.bytes, read_size, true);
            EXPECT_EQ(got.pass, c.pass) << got.fault;
            EXPECT_NE(got.fault.find(" ends inside profile " + std::to_string(c.profile) + " of " +
                                     std::to_string(c.count) + ": the file is cut short."),
                      std::string::npos)
                << got.fault;
            if (c.pass == 1) {
                EXPECT_EQ(got.measure_output, "") << "a pass that ends early reports no longest profile";
            }
        }
    }
    // The same file whole, and with a byte more, converts.
    for (const std::string& bytes : {whole, whole + "\n", twenty}) {
        imported got = import_dem(bytes);
        EXPECT_EQ(got.fault, "");
    }
}

// The import on its own, on a file that changed since the measuring pass
// (a pipeline reopens the file by name): the second profile's header now
// ends the file, or no first profile stands where record A ends. Nothing
// is imported from where the end or the text stands.
TEST(ProfilePasses, TheImportReadsNothingPastWhatItFindsWrong) {
    record_a_fields three;
    const std::string whole = dem(three, {{1, 2, 3}, {4, 5, 6, 7, 8}, {9, 10, 11, 12}});
    const std::size_t second = record_a(three).size() + 24 + 5 * 24 + 3 * 6;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {whole.substr(0, second + 4 * 6 + 2 * 24), " ends inside profile 2 of 3: the file is cut short."},
        {record_a(three) + "NOT A PROFILE AT ALL 1 2 3 4 5 6 7 8 9",
         " holds no profile where its header ends: \"NOT A PROFILE AT\" stands where the first profile should be."},
    };
    for (const auto& [bytes, line] : cases) {
        SCOPED_TRACE(line);
        temp_dir dir;
        const std::string path = put(dir, "changed.dem", bytes);
        bare_converter conv;
        conv->halted = false;
        conv->rows = 3;
        conv->raw_array = conv->New_Table(4);
        ASSERT_TRUE(conv->allocate(conv->raw_array, 3, limits::kRowBytes));
        conv->processed_array = conv->New_Table(limits::kTableRows);
        ASSERT_TRUE(conv->allocate2(conv->processed_array, limits::kRowBytes, 3));
        // Void throughout, so that any cell a pass writes shows.
        conv->Void_Rows(conv->raw_array, 0, 3);
        conv->Void_Rows(conv->processed_array, 0, limits::kRowBytes);
        conv->colormap_slope = 1.0f;
        conv->colormap_intercept = 0.0f;
        std::int16_t longest = 5;
        conv->infile1.open(path.c_str());
        conv->More_Common_Functions(conv->infile1, 3, longest);
        EXPECT_EQ(std::string(messages::line_of(conv->failure).text), path + line);
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(conv->raw_array[2][j], V) << j;
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(conv->processed_array[j][1], V) << "no rotation";
    }
}

// With no profiles to take, the measuring pass still reads the first
// header's fields 3 to 9, and finds no file cut short where it ends.
TEST(ProfilePasses, ACountOf0FindsNoCut) {
    temp_dir dir;
    const std::string path = put(dir, "none.dem", i6(1) + i6(1));
    bare_converter conv;
    file::in_file in;
    in.open(path.c_str());
    EXPECT_EQ(conv->FindMaxColumn(in, 0), 1);
    EXPECT_FALSE(conv->failure) << messages::line_of(conv->failure).text;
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
