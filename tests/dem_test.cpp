// DEM input: the token reader's cut, split and conversion rules, the header
// pass with its report and gray scale, and the two passes over the profiles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "dem/cursor.h"
#include "numeric/extended.h"
#include "support.h"

namespace {

using support::bare_converter;
using support::d24;
using support::i6;
using support::right;
using support::temp_dir;
using support::write_file;

// ---------------------------------------------------------------- DEM text

// Record A in the standard columns. Bytes 866 to 892 hold text that must be
// skipped as bytes; `tail` fills bytes 893 on, and the record is padded with
// blanks to `record_bytes`.
struct record_a_fields {
    std::string name = "TEST QUAD";
    std::string min = "0.000000000000000D+00";
    std::string max = "0.254000000000000D+03";
    long profiles = 3;
    std::string tail;
    std::size_t record_bytes = 1024;
};

std::string record_a(const record_a_fields& f) {
    std::string a = f.name + std::string(144 - f.name.size(), ' ');
    a += i6(1) + i6(1) + i6(0) + i6(0);
    for (int k = 0; k < 15; ++k) a += d24(0);
    a += i6(3) + i6(2) + i6(4);
    const double corners[8] = {-324000, 108000, -324000, 111600, -320400, 111600, -320400, 108000};
    for (double c : corners) a += d24(c);
    a += right(f.min, 24) + right(f.max, 24) + d24(0);
    a += i6(0) + "0.300000E+01" + "0.300000E+01" + "0.100000E+01";
    a += i6(1) + i6(f.profiles);
    a += " " + right("2 1 0 2 3", 27);  // contour interval and flags, skipped as bytes
    a += f.tail;
    return a + std::string(f.record_bytes - a.size(), ' ');
}

// Record B: row and column numbers, length, 1, five reals, the elevations.
std::string profile(int column, long length, const std::vector<int>& elevations) {
    std::string b = i6(1) + i6(column) + i6(length) + i6(1);
    b += d24(-324000 + 3.0 * column) + d24(108000) + d24(0) + d24(0) + d24(254);
    for (int e : elevations) b += i6(e);
    return b;
}

// Profiles numbered from `first_column` for the first, 2, 3, ... for the rest.
std::string dem(const record_a_fields& header, const std::vector<std::vector<int>>& profiles,
                int first_column = 1) {
    std::string bytes = record_a(header);
    for (std::size_t k = 0; k < profiles.size(); ++k)
        bytes += profile(k == 0 ? first_column : static_cast<int>(k) + 1,
                         static_cast<long>(profiles[k].size()), profiles[k]);
    return bytes;
}

std::string put(const temp_dir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    write_file(path, bytes);
    return path;
}

// ---------------------------------------------------------------- tokens

// One read: 'i' next_integer, 'f' next_float, 's' next_string, 'b'
// ReadOneByte, 't' the stream position afterwards.
struct token_op {
    char kind;
    double value;
};

struct token_case {
    const char* title;
    std::string bytes;
    std::vector<token_op> ops;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TokenReader, CutsSplitsAndConverts) {
    // 1234567890123456789012 % 65536 == 14868 (computed offline).
    const std::string digits22 = "1234567890123456789012";
    const std::vector<token_case> cases = {
        {"blanks, -123, line feed", "   -123\n7", {{'i', -123}, {'t', 8}, {'i', 7}}},
        {"12.7 as integer and as real", "12.7 12.7 ", {{'i', 12}, {'f', 12.7}}},
        {"16-bit wrap", "70000 -70000 ", {{'i', 4464}, {'i', -4464}}},
        {"D exponent", "0.324000000000000D+06 ", {{'f', 324000.0}}},
        {"a 22-character negative real is read whole",
         "-0.123456789012345D+03 9",
         {{'f', -123.456789012345}, {'t', 23}, {'i', 9}}},
        {"lowercase d is not an exponent", "0.15d+03 ", {{'f', 0.15}}},
        {"D at the first position stays", "D5 ", {{'f', 0.0}}},
        {"every D after the first position becomes E", "1D2D3 ", {{'f', 100.0}}},
        {"25 digits: the 23rd is lost, the 24th and 25th come next",
         digits22 + "345 ",
         {{'i', 14868}, {'t', 23}, {'i', 45}}},
        {"exactly 22 characters", digits22 + " 7", {{'i', 14868}, {'t', 23}, {'i', 7}}},
        {"next_string takes the 37-character accuracy token",
         "00.300000E+010.300000E+010.100000E+01 9",
         {{'s', '0'}, {'t', 38}, {'i', 9}}},
        {"a file ending in 12",
         "   12",
         {{'i', 12}, {'i', 0}, {'f', 0.0}, {'s', 0xFF}, {'b', 0xFF}}},
        {"an empty file", "", {{'i', 0}, {'t', 23}, {'f', 0.0}, {'s', 0xFF}, {'t', 23 + 23 + 53},
                               {'b', 0xFF}}},
        {"CR, tab, VT and FF separate tokens",
         "1\r2\t3\v4\f5 6\n7",
         {{'i', 1}, {'i', 2}, {'i', 3}, {'i', 4}, {'i', 5}, {'i', 6}, {'i', 7}}},
        {"0x80 and 0xFF are token characters", "1\x80" "2 3\xFF" "4 5",
         {{'i', 1}, {'i', 3}, {'i', 5}}},
        {"a zero byte ends the conversion, not the token",
         std::string("12\0" "34 5 \0" "7 8", 12),
         {{'i', 12}, {'i', 5}, {'i', 0}, {'i', 8}}},
        {"next_string of a token that begins with a zero byte",
         std::string("\0abc 5", 6),
         {{'s', 0}, {'i', 5}}},
        {"text that is not a number", "abc 7x ", {{'i', 0}, {'i', 7}}},
        // The first read fills the buffer; the others are scanned in it.
        {"the bytes just above and below the digits end a number", "5 12: 7/ 9;8 0",
         {{'i', 5}, {'i', 12}, {'i', 7}, {'i', 9}, {'i', 0}}},
        {"hexadecimal, inf and nan are not numbers",
         "0x10 0x10 inf nan -inf ",
         {{'i', 0}, {'f', 0.0}, {'f', 0.0}, {'f', 0.0}, {'f', 0.0}}},
        {"an exponent beyond any real", "1D999 -1D999 ", {{'f', kInf}, {'f', -kInf}}},
        {"ReadOneByte takes blanks and line ends", " \nx", {{'b', 0x20}, {'b', 0x0A}, {'b', 'x'},
                                                           {'b', 0xFF}}},
        // Full fields that run together.
        {"a sign after a digit splits integers",
         "-999-12345-32767 ",
         {{'i', -999}, {'i', -12345}, {'i', -32767}, {'t', 17}}},
        {"a plus sign splits too", "12+34 ", {{'i', 12}, {'i', 34}}},
        // The split needs a digit before the sign: a sign after a sign stays
        // in its token, which reads as 0.
        {"a sign after a sign does not split",
         "-+12 +-3 7" + std::string(30, ' ') + "9",
         {{'i', 0}, {'i', 0}, {'i', 7}, {'i', 9}}},
        // Record padding is passed over eight blanks at a time, where more
        // than a token's length of the buffer is left behind it.
        {"one-digit fields before and after a record's padding",
         "7 1 2" + std::string(20, ' ') + "3 4" + std::string(30, ' ') + "9",
         {{'i', 7}, {'i', 1}, {'i', 2}, {'i', 3}, {'t', 27}, {'i', 4}, {'i', 9}}},
        {"a profile maximum runs into the first elevation",
         "2.290000000000000D+03-32767 ",
         {{'f', 2290.0}, {'i', -32767}}},
        {"a sign after an exponent letter does not split",
         "1E-05 1D-05 1E-05 ",
         {{'f', 1e-05}, {'f', 1e-05}, {'i', 1}, {'t', 18}}},
        {"the split at the 22-character limit keeps the sign",
         digits22 + "-5 ",
         {{'i', 14868}, {'t', 22}, {'i', -5}}},
        {"next_string does not split", "1-2 7", {{'s', '1'}, {'i', 7}}},
    };
    for (const token_case& c : cases) {
        SCOPED_TRACE(c.title);
        temp_dir dir;
        const std::string path = put(dir, "t.dem", c.bytes);
        bare_converter conv;
        file::in_file in;
        in.open(path.c_str());
        ASSERT_FALSE(in.fail());
        for (std::size_t k = 0; k < c.ops.size(); ++k) {
            const token_op& op = c.ops[k];
            SCOPED_TRACE("read " + std::to_string(k) + " (" + op.kind + ")");
            switch (op.kind) {
                case 'i': EXPECT_EQ(conv->next_integer(in), static_cast<int>(op.value)); break;
                case 'f': EXPECT_EQ(conv->next_float(in), op.value); break;
                case 's':
                    EXPECT_EQ(static_cast<unsigned char>(conv->next_string(in)),
                              static_cast<unsigned>(op.value));
                    break;
                case 'b': EXPECT_EQ(conv->ReadOneByte(in), static_cast<unsigned>(op.value)); break;
                case 't': EXPECT_EQ(in.tell(), static_cast<std::uint64_t>(op.value)); break;
            }
        }
    }
}

// Tokens of 1 to 22 characters, then a sign or a blank, starting anywhere
// from 23 bytes before the end of the input's buffer to one byte after it
// (the buffer's size moves its end): each read, value and position, matches the same file read with a
// buffer that holds all of it.
// A whole buffer of blanks after the first token: the scans pass over them
// eight at a time and must not read past the buffer's end to do so (the
// sanitizer build sees such a read). Its length leaves six blanks at the end.
TEST(TokenReader, ABufferFullOfBlanks) {
    constexpr std::size_t kBuffer = 64 * 1024;
    temp_dir dir;
    const std::string path = put(dir, "blanks.dem", "1 " + std::string(kBuffer - 2, ' ') + "5 ");
    bare_converter conv;
    file::in_file in;
    in.open(path.c_str());
    EXPECT_EQ(conv->next_integer(in), 1);
    EXPECT_EQ(conv->next_integer(in), 5);
    EXPECT_EQ(in.tell(), kBuffer + 2);

    // The scan on its own, over a window that ends where its memory does
    // (blanks, then the zero byte that always follows a window): a word read
    // past that end is an overflow the sanitizer build reports.
    constexpr std::size_t kBlanks = 8 * 4 + 6;
    std::vector<unsigned char> window(kBlanks, ' ');
    window.push_back(0);
    window.shrink_to_fit();
    EXPECT_EQ(dem_text::cursor::skip_blanks(window.data(), window.data() + kBlanks),
              window.data() + kBlanks);
}

TEST(TokenReader, TokensAcrossTheEndOfTheBuffer) {
    constexpr int kTokenStart = 64;  // a first token "1" fills the buffer before it
    const std::string integer22 = "1234567890123456789012";
    const std::string real22 = "-0.123456789012345D+03";
    temp_dir dir;
    const std::string path = dir.file("edge.dem");
    bare_converter conv;
    for (bool real : {false, true}) {
        for (std::size_t length = 1; length <= limits::kNumberToken; ++length) {
            for (const char* after : {"-7 ", "+7 ", " 7 "}) {
                const std::string token = (real ? real22 : integer22).substr(0, length);
                write_file(path, "1" + std::string(kTokenStart - 1, ' ') + token + after +
                                     std::string(100, ' ') + "9 ");
                for (int offset = -23; offset <= 1; ++offset) {
                    SCOPED_TRACE((real ? "real " : "integer ") + token + "|" + after +
                                 "| buffer ends at " + std::to_string(offset));
                    file::in_file small, whole;
                    small.set_read_size(static_cast<std::size_t>(kTokenStart - offset));
                    small.open(path.c_str());
                    whole.open(path.c_str());
                    for (int k = 0; k < 4; ++k) {
                        if (real) {
                            const double x = conv->next_float(small), y = conv->next_float(whole);
                            ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "read " << k << ": " << x << " vs " << y;
                        } else {
                            ASSERT_EQ(conv->next_integer(small), conv->next_integer(whole)) << "read " << k;
                        }
                        ASSERT_EQ(small.tell(), whole.tell()) << "read " << k;
                    }
                }
            }
        }
    }
}

TEST(TokenReader, SplitSignIsInTheFileNotTheReader) {
    // After a split the sign is the next byte of the stream; a seek past it
    // leaves nothing behind in the reader.
    temp_dir dir;
    const std::string path = put(dir, "t.dem", "12-34 56");
    bare_converter conv;
    file::in_file in;
    in.open(path.c_str());
    EXPECT_EQ(conv->next_integer(in), 12);
    EXPECT_EQ(in.tell(), 2u);
    EXPECT_EQ(in.peek(), '-');
    in.seek(3);
    EXPECT_EQ(conv->next_integer(in), 34);
    EXPECT_EQ(conv->next_integer(in), 56);
}

// ---------------------------------------------------------------- header pass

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

// Reals at the bounds of the exact conversion (a mantissa up to 2^53, a
// power of ten up to 10^22, 19 digits kept): each reads as strtod reads it.
// Past 2^53 the mantissa is rounded before the scaling, so a conversion
// without the bound would round twice: 9007199254740993e1 would read as
// 90071992547409920 and 2478595388801052520e-4 as ...105.28125.
TEST(TokenReader, RealsAtTheBoundsOfTheExactConversion) {
    const std::vector<std::string> texts = {
        "9007199254740992",       "9007199254740993",      "9007199254740993e1",
        "-9007199254740993E1",    "9007199254740995e-1",   "2478595388801052520e-4",
        "2834091189771119385e-2", "8332453052718400922e14", "1234567890123456789",
        "12345678901234567891",   "99999999999999999999",  "1e22", "1e23", "1e-22",
        "1e-23",                  "0.00000000000000000001", "12345678901234567.5e-3",
    };
    temp_dir dir;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string path = put(dir, "r.dem", text + " ");
        bare_converter conv;
        file::in_file in;
        in.open(path.c_str());
        const double got = conv->next_float(in);
        const double want = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
    }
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

TEST(HeaderPass, WholeReportOfAGdalFixture) {
    bare_converter conv;
    file::in_file& in = conv->infile1;
    in.open(support::data_path("geo_50x40.dem").c_str());
    ASSERT_FALSE(in.fail());
    std::int16_t rows = 0;
    conv->Common_Functions(in, rows);
    const std::string name =
        "                           geo_50x40.dem" + std::string(69, ' ') +
        "-117 0 0.0000  34 0 0.0000";
    EXPECT_EQ(conv.take_output(),
              "\nQuad name field: " + name + "\n"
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
              "rows is:  50\n");
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(conv->maxelev, 3000);
    EXPECT_EQ(conv->elevrange, 3000);
    EXPECT_EQ(conv->next_integer(in), 40) << "the first profile's number of elevations";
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
    record_a_fields old_layout;   // blanks in bytes 893 to 1024
    record_a_fields new_layout;   // datums, edition and percent void there
    new_layout.tail = i6(4) + i6(0) + i6(2) + i6(3) + "  1999" + i6(0);
    record_a_fields short_a;      // the first profile right after byte 892
    short_a.record_bytes = 892;
    record_a_fields a917;         // a record A of 917 bytes
    a917.tail = i6(0) + i6(0) + i6(0);
    a917.record_bytes = 917;
    // Converted DEMs whose first profile is column 0, with a 1 in byte 893 and
    // -0.100000 in bytes 910 to 918 of record A (counted from 1).
    record_a_fields converted;
    converted.tail = "1" + std::string(16, ' ') + "-0.100000";
    const std::vector<layout_case> cases = {
        {"geo fixture", support::data_path("geo_50x40.dem"), "", 40},
        {"geo fixture with CR LF", support::data_path("geo_50x40_crlf.dem"), "", 40},
        {"geo fixture with voids", support::data_path("geo_50x40_void.dem"), "", 40},
        {"UTM fixture", support::data_path("utm_50x40_neg.dem"), "", 40},
        {"old layout", "", dem(old_layout, profiles), 3},
        {"newer layout", "", dem(new_layout, profiles), 3},
        {"first profile at offset 892", "", dem(short_a, profiles), 3},
        {"first profile at offset 917", "", dem(a917, profiles), 3},
        {"column 0 at offset 1024 after fields past byte 892", "", dem(converted, profiles, 0), 3},
        // At 892 and 917 a column 0 is refused: the 917-byte record A is then
        // read from byte 892, and its third blank-ended 0 taken for the count.
        {"column 0 at offset 917 is refused", "", dem(a917, profiles, 0), 0},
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

TEST(HeaderPass, UtmFixtureReport) {
    bare_converter conv;
    file::in_file in;
    in.open(support::data_path("utm_50x40_neg.dem").c_str());
    std::int16_t rows = 0;
    conv->Common_Functions(in, rows);
    const std::string out = conv.take_output();
    EXPECT_NE(out.find("\nMinimum elevation: -400\nMaximum elevation: 2600\n"
                       "Elevation range: 3000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Colormap intercept value: 33.86666\n"), std::string::npos) << out;
}

// ---------------------------------------------------------------- profiles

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
    EXPECT_FALSE(conv->halted);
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
    file::in_file in;
    in.open(path.c_str());
    conv->WriteImageData(in, 2, 1.0f, 0.0f, conv->raw_array, 3);
    EXPECT_TRUE(conv->halted);
    const std::string out = conv.take_output();
    EXPECT_NE(out.find(path), std::string::npos) << "the line names the file: " << out;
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

// The token rules, byte by byte, for comparing the fast paths with: skip
// whitespace, take up to 22 characters, a sign after a digit starts the next
// token, the byte after a full-length token is consumed unseen; a real token
// reads D as E after its first character. `get` and `peek` give the bytes.
bool reference_blank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool reference_digit(unsigned char c) { return c >= '0' && c <= '9'; }

template <typename Get, typename Peek>
const char* reference_token(Get get, Peek peek, char* text, bool real) {
    unsigned char c = get();
    while (reference_blank(c)) c = get();
    int i = 0;
    text[0] = static_cast<char>(c);
    for (;;) {
        const unsigned char next = peek();
        if (reference_digit(static_cast<unsigned char>(text[i])) && (next == '+' || next == '-')) break;
        c = get();
        if (i == limits::kNumberToken - 1 || reference_blank(c)) break;
        text[++i] = static_cast<char>(real && c == 'D' ? 'E' : c);
    }
    text[i + 1] = '\0';
    return text;
}

const char* read_general_integer(file::in_file& in, char* text) {
    return reference_token([&] { return in.get(); }, [&] { return in.peek(); }, text, false);
}

// atol reduced to 16 bits.
std::int16_t integer_from(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    std::uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10u + static_cast<std::uint32_t>(*s - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

// A block of eight fields is taken at once only when the token reader would
// read it as eight whitespace-ended tokens of one to four digits. Each case
// starts one byte into its first field, where the reader stands after the
// token "1" before them; the eight fields are followed by " 5 ". Whether or
// not the block is taken, the next nine reads match the token reader's.
struct block_case {
    const char* title;
    std::vector<std::string> fields;  // eight, or the bytes up to the end of the file
    bool taken;
    std::size_t read_size = std::size_t{1} << 16;
    bool at_end_of_file = false;  // nothing follows the fields
};

// A block is looked for only where 48 bytes are left in the buffer: at the end
// of a full buffer, seven bytes short, the look would read past the input's
// memory (heap-allocated here, so that the sanitizer build reports it).
TEST(FieldBlocks, NoLookPastTheEndOfAFullBuffer) {
    constexpr std::size_t kBuffer = 64 * 1024;
    std::string bytes = "1" + std::string(kBuffer - 15, ' ') + "     7" + "     8  ";
    bytes += "     9 ";
    temp_dir dir;
    const std::string path = put(dir, "full.dem", bytes);
    bare_converter conv;
    auto in = std::make_unique<file::in_file>();
    in->open(path.c_str());
    EXPECT_EQ(conv->next_integer(*in), 1);
    {
        // 7, 8 and 9 one at a time, the rest at the end of the file; after 7
        // a block is asked for with seven bytes of the buffer left.
        dem_text::cursor elevations(*in);
        elevations.pass_integers(16);
    }
    EXPECT_TRUE(in->at_end());
}

TEST(FieldBlocks, TakenOnlyWhereTheyReadAsEightShortTokens) {
    const std::vector<std::string> plain = {"     1", "    12", "   123", "  1234",
                                            "     0", "  9999", "    77", "  4321"};
    auto with = [&](int k, const std::string& field) {
        std::vector<std::string> f = plain;
        f[static_cast<std::size_t>(k)] = field;
        return f;
    };
    const std::vector<block_case> cases = {
        {"eight fields of one to four digits", plain, true},
        {"a line end or tab after a field is whitespace", with(7, "  4321\n"), true},
        {"five digits", with(3, " 12345"), false},
        {"a minus sign", with(2, "  -123"), false},
        {"a plus sign", with(0, "    +1"), false},
        {"a tab in a field", with(4, " \t  12"), false},
        {"-32767 run into the field before", with(5, "-32767"), false},
        {"a digit, then a blank, then a digit", with(1, "  1 23"), false},
        {"a record's padding inside the block", with(4, "    " + plain[4]), false},
        {"a line feed inside the block", with(4, "\n" + plain[4]), false},
        {"CR LF inside the block", with(4, "\r\n" + plain[4]), false},
        {"a zero byte in a field", with(6, std::string("  \0 77", 6)), false},
        {"a zero byte after a field", with(7, std::string("  4321\0", 7)), false},
        {"a letter", with(2, "   12x"), false},
        {"0x0E is not whitespace", with(4, "\x0e   12"), false},
        {"nor is 0x08", with(4, "\x08   12"), false},
        {"a point", with(2, "  12.5"), false},
        {"a colon, the byte above the digits", with(2, "   10:"), false},
        {"a slash, the byte below them", with(5, "  1/23"), false},
        // The same bytes with the high bit set: a word-at-a-time test that
        // looks at seven bits of each byte would take them.
        {"0xB1, a digit with the high bit set", with(3, "  \xb1" "234"), false},
        {"0xA0 in a blank's place", with(2, " \xa0 123"), false},
        {"0xA0 after a field", with(2, "\xa0  123"), false},
        {"0x8A, a line feed with the high bit set, after a field", with(4, "\x8a   12"), false},
        {"the last field reaches the end of the file", plain, false, std::size_t{1} << 16, true},
        // The block is bytes 2 to 49 of the file.
        {"the buffer ends inside the block", plain, false, 40},
        {"the buffer ends one byte short of the block", plain, false, 49},
        {"the buffer ends right after the block", plain, true, 50},
    };
    temp_dir dir;
    const std::string path = dir.file("block.dem");
    bare_converter conv;
    char text[limits::kStringToken + 1];
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string bytes;
        for (const std::string& field : c.fields) bytes += field;
        bytes = "1" + bytes + (c.at_end_of_file ? "" : " 5 ");
        write_file(path, bytes);
        file::in_file blocks, reference;
        blocks.set_read_size(c.read_size);
        blocks.open(path.c_str());
        reference.open(path.c_str());
        EXPECT_EQ(conv->next_integer(blocks), 1);
        {
            dem_text::cursor elevations(blocks);
            EXPECT_EQ(elevations.take_block() != nullptr, c.taken);
        }
        // After the block (taken or not), the rest reads as the token reader.
        file::in_file after;
        after.set_read_size(c.read_size);
        after.open(path.c_str());
        conv->next_integer(after);
        {
            dem_text::cursor elevations(after);
            elevations.pass_integers(8);
        }
        for (int k = 0; k < 9; ++k) read_general_integer(reference, text);
        EXPECT_EQ(after.tell(), reference.tell());
        EXPECT_EQ(conv->next_integer(after), integer_from(read_general_integer(reference, text)));
    }
}

// The fast ways through the integers (straight from the buffer, and a word at
// a time over runs of elevations) must read exactly as the general token
// reader does. Seeded random streams of the tokens that matter: plain
// elevations, signs, full fields run together, 15- to 30-digit runs, letters
// and points, separated by every kind of whitespace, across buffer ends.
TEST(FastIntegerPaths, ReadAsTheGeneralTokenReader) {
    std::mt19937_64 random(5);
    temp_dir dir;
    const std::string path = dir.file("stream.dem");
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const int tokens = 200 + static_cast<int>(random() % 3000);
        for (int t = 0; t < tokens; ++t) {
            const int blanks = 1 + static_cast<int>(random() % 3);
            for (int b = 0; b < blanks; ++b) bytes.push_back(" \t\n\r "[random() % 5]);
            const unsigned kind = random() % 100;
            if (kind < 3) {
                // Half of the runs are 22 digits and a sign, the split at the cut.
                const bool split = random() % 2;
                for (unsigned k = split ? 22 : 15 + random() % 16; k > 0; --k)
                    bytes.push_back(static_cast<char>('0' + random() % 10));
                if (split) bytes += "-" + std::to_string(random() % 1000);
            } else if (kind < 10) {
                bytes += std::to_string(random() % 100000) + "-" + std::to_string(random() % 1000);
            } else if (kind < 15) {
                bytes += (random() % 2 ? "x" : "1.") + std::to_string(random() % 100);
            } else if (kind < 25) {
                bytes += (random() % 2 ? "-" : "+") + std::to_string(random() % 10000);
            } else {
                bytes += std::to_string(random() % 3000);
            }
        }
        write_file(path, bytes);
        const int passed = static_cast<int>(random() % static_cast<unsigned>(tokens + 50));

        bare_converter conv;
        file::in_file fast, slow;
        // Most rounds read through a small buffer, so that a stream crosses
        // hundreds of buffer ends; some keep the whole stream in one.
        const std::size_t fast_read_size = round % 4 != 0 ? 1 + random() % 80 : 1 << 16;
        fast.set_read_size(fast_read_size);
        fast.open(path.c_str());
        slow.open(path.c_str());
        std::int16_t fast_value, slow_value;
        {
            dem_text::cursor elevations(fast);
            elevations.pass_integers(passed);
            fast_value = elevations.next_integer();
        }
        // The general reader, one token at a time.
        char text[limits::kStringToken + 1];
        for (int k = 0; k < passed; ++k) read_general_integer(slow, text);
        slow_value = integer_from(read_general_integer(slow, text));
        ASSERT_EQ(fast_value, slow_value) << "round " << round;
        ASSERT_EQ(conv->next_integer(fast), integer_from(read_general_integer(slow, text))) << "round " << round;
        // Past the end of the file every token reads 0 and the position no
        // longer matters: a pass stops counting there.
        if (slow.tell() <= bytes.size()) {
            ASSERT_EQ(fast.tell(), slow.tell()) << "round " << round;
        }
        // Every token one at a time through next_integer, value and position.
        file::in_file each, reference;
        each.set_read_size(fast_read_size);
        each.open(path.c_str());
        reference.open(path.c_str());
        while (reference.tell() <= bytes.size()) {
            const std::int16_t want = integer_from(read_general_integer(reference, text));
            ASSERT_EQ(conv->next_integer(each), want) << "round " << round << " at " << each.tell();
            ASSERT_EQ(each.tell(), reference.tell()) << "round " << round;
        }
    }
}


// The same for reals, converted where they stand in the buffer: against the
// token rules with D read as E and strtod on the decimal prefix.
// The token rules and strtod over a byte string, for comparing the real
// paths with: each next() takes one real token and gives its value; `pos`
// counts the gets, as the input's position does.
struct reference_reals {
    const std::string& bytes;
    std::size_t pos = 0;

    double next() {
        auto get = [&]() -> unsigned char { return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos++]) : (++pos, 0xFF); };
        auto peek = [&]() -> unsigned char { return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos]) : 0xFF; };
        auto digit = reference_digit;
        char text[limits::kStringToken + 1];
        reference_token(get, peek, text, true);
        // The decimal prefix, then strtod on it alone.
        std::size_t n = (text[0] == '+' || text[0] == '-') ? 1 : 0, digits = 0;
        while (digit(static_cast<unsigned char>(text[n]))) ++n, ++digits;
        if (text[n] == '.')
            for (++n; digit(static_cast<unsigned char>(text[n])); ++n) ++digits;
        if (digits > 0 && (text[n] == 'E' || text[n] == 'e')) {
            std::size_t e = n + 1 + ((text[n + 1] == '+' || text[n + 1] == '-') ? 1 : 0);
            if (digit(static_cast<unsigned char>(text[e]))) {
                while (digit(static_cast<unsigned char>(text[e]))) ++e;
                n = e;
            }
        }
        text[n] = '\0';
        return digits > 0 ? std::strtod(text, nullptr) : 0.0;
    }
};

// DEM reals in the form the buffer path takes, and the forms beside it that
// it must leave to the token reader: lengths about the 22-character limit, a
// fourth exponent digit, a sign right after a digit, a lowercase d, a 20th
// significant digit (which a 64-bit mantissa cannot hold), mantissas about 2^53, powers of ten about 10^22, an
// exponent letter without digits, a CR LF record end.
TEST(FastRealPath, DemFormRealsAndTheFormsBesideThem) {
    const std::vector<std::string> tokens = {
        "0.324000000000000D+06",    "-0.324000000000000D+06",  "-0.3240000000000000D+06",
        "-0.32400000000000000D+06", "-4.212000000000000D+05",  "0.000000D+00",
        "-0.000000000000000D+00",   "1.5D+003",                "1.5D+0003",
        "0.5D+03-0.25D+01",         "0.15d+03",                "1.5E+03",
        "1234567890123456789D0",    "12345678901234567890D0",  "0.1234567890123456789D+01",
        // 2^64 and 2^64 + 1: twenty digits that a 64-bit mantissa would wrap.
        "18446744073709551616D0",   "18446744073709551617D0",
        "9007199254740992D0",       "9007199254740993D0",      "1D22",
        "1D23",                     "1D-22",                   "1D-23",
        "D5",                       ".5D1",                    "5.D1",
        "+.D1",                     "1.5D",                    "1.5D+",
        "00000000000000000001D-1",  "0.5D+03\r\n",             "0.5D+03\t",
        // Bytes 0x3A to 0x3F, just above the digits, and 0x2F just below,
        // inside a run of eight: a word at a time they must not count as digits.
        "1.2345:7D+01",             "1234567;D0",              "12.34?678D0",
        "1.234/678D+01",            "98765432=D0",             "0.1234567<D+01",
    };
    temp_dir dir;
    const std::string path = dir.file("reals.dem");
    bare_converter conv;
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        // The first read of a file fills its buffer; the token under test is
        // the second, read where it stands in the buffer.
        const std::string bytes = "0.1D+01  " + token + " 7 0.25D+01 ";
        write_file(path, bytes);
        file::in_file in;
        in.open(path.c_str());
        reference_reals want{bytes};
        for (int k = 0; k < 4; ++k) {
            const double expected = want.next();
            const double got = conv->next_float(in);
            ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << "read " << k << ": " << expected << " vs " << got;
            ASSERT_EQ(in.tell(), want.pos) << "read " << k;
        }
    }
}

TEST(FastRealPath, ReadsAsTheGeneralTokenReader) {
    std::mt19937_64 random(11);
    const char alphabet[] = "0123456789012345678901234567890123456789+-.DdEe \n\t\xff";
    temp_dir dir;
    const std::string path = dir.file("reals.dem");
    for (int round = 0; round < 100; ++round) {
        std::string bytes;
        for (int k = 2000 + static_cast<int>(random() % 3000); k > 0; --k)
            bytes.push_back(random() % 5 == 0 ? ' ' : alphabet[random() % (sizeof alphabet - 1)]);
        bytes.push_back('\0');  // a zero byte inside a token, too
        write_file(path, bytes);
        bare_converter conv;
        file::in_file in;
        // Small buffers put hundreds of buffer ends inside the stream.
        if (round % 4 != 0) in.set_read_size(1 + random() % 200);
        in.open(path.c_str());
        reference_reals reference{bytes};
        for (int t = 0; t < 400; ++t) {
            const double want = reference.next();
            const double got = conv->next_float(in);
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "round " << round << " token " << t << ": " << want << " vs " << got;
            ASSERT_EQ(in.tell(), reference.pos) << "round " << round << " token " << t;
        }
    }
}

}  // namespace
