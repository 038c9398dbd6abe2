// How DEM bytes become numbers: the token reader's cut, split and conversion
// rules, and the fast paths beside it, which must read exactly as it does.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dem/cursor.h"
#include "dem_fixtures.h"
#include "support.h"

namespace {

using support::bare_converter;
using support::d24;
using support::i6;
using support::right;
using support::temp_dir;
using support::write_file;
using namespace dem_fixtures;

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

// Whether the next token would begin at the end of the file: across any
// number of refills of blanks, and on a stream that reads nothing at all.
// The blanks it passes are those the token's read passes: the next token
// reads the same, from the same place.
TEST(TokenReader, WhetherTheNextTokenBeginsAtTheEnd) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},          {" \t\r\n ", true}, {"   7", false},
        {"  \n\n 7 ", false}, {std::string("  \0", 3), false}, {"\xFF", false},
    };
    temp_dir dir;
    bare_converter conv;
    for (const auto& [bytes, at_end] : cases) {
        const std::string path = put(dir, "end.dem", bytes);
        for (std::size_t read_size : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 16}) {
            SCOPED_TRACE("\"" + bytes + "\", read size " + std::to_string(read_size));
            file::in_file in;
            in.set_read_size(read_size);
            in.open(path.c_str());
            EXPECT_EQ(dem_text::cursor(in).token_at_end(), at_end);
            file::in_file twin;
            twin.open(path.c_str());
            EXPECT_EQ(conv->next_integer(in), conv->next_integer(twin));
            EXPECT_EQ(in.tell(), twin.tell());
        }
    }
    file::in_file never_opened;
    EXPECT_TRUE(dem_text::cursor(never_opened).token_at_end());
}

// Tokens of 1 to 22 characters, then a sign or a blank, starting anywhere
// from 23 bytes before the end of the input's buffer to one byte after it
// (the buffer's size moves its end): each read, value and position, matches
// the same file read with a buffer that holds all of it.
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
                std::string bytes = "1";
                bytes.append(kTokenStart - 1, ' ').append(token).append(after).append(100, ' ').append("9 ");
                write_file(path, bytes);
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
// memory (the buffer and its zero byte end the stream's heap block, so that
// the sanitizer build reports it).
TEST(FieldBlocks, NoLookPastTheEndOfAFullBuffer) {
    constexpr std::size_t kBuffer = 64 * 1024;
    std::string bytes = "1";
    bytes.append(kBuffer - 15, ' ').append("     7").append("     8  ");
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
        {"a field of six blanks, no digit", with(3, "      "), false},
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

// The fast ways through the integers (straight from the buffer, and eight
// fields at a time over runs of elevations) must read exactly as the general
// token reader does. Seeded random streams of the tokens that matter: plain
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
                if (split) bytes.append(1, '-').append(std::to_string(random() % 1000));
            } else if (kind < 10) {
                bytes += std::to_string(random() % 100000) + "-" + std::to_string(random() % 1000);
            } else if (kind < 15) {
                bytes += random() % 2 ? "x" : "1.";
                bytes += std::to_string(random() % 100);
            } else if (kind < 25) {
                bytes += random() % 2 ? '-' : '+';
                bytes += std::to_string(random() % 10000);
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
        // The fixed form of profile headers (a digit, the point, fifteen
        // digits, an exponent of two or three digits with its sign) and the
        // forms beside it: a 23-character token, which the token rules cut,
        // fourteen and sixteen digits, bytes beside the digits in either run
        // of eight and in the digit both runs share, an exponent without a
        // sign or with four digits, a lowercase e, a mantissa past 2^53, a
        // power of ten past 10^-22.
        "6.068700000000000D+005",   "-6.068700000000000D+005", "-4.905000000000000E+05",
        "4.407205859375000D+05",    "0.000000000000000D+000",  "-3.276700000000000e+04",
        "1.23456789012345D+01",     "1.2345678901234567D+01",  "1.2345678/0123456D+01",
        "1.234567890:23456D+01",    "1.23456789;1234567D+01",  "1.2345678901234?6D+01",
        "1.500000000000000D05",     "1.500000000000000D+0005", "9.999999999999999D+03",
        "1.000000000000000D-08",    "-9.000000000000000D-07",  "0.720030000000000D+05",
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

// The fixed form is looked for only where 24 bytes are left in the buffer:
// at the end of a full buffer, fewer left, its reads at fixed places would
// reach past the input's memory (the buffer and its zero byte end the
// stream's heap block, so that the sanitizer build reports it). Each real
// begins `left` bytes before the buffer's end, and reads as the token rules
// take it.
TEST(FastRealPath, FixedFormRealsAtTheEndOfAFullBuffer) {
    constexpr std::size_t kBuffer = 64 * 1024;
    temp_dir dir;
    const std::string path = dir.file("full.dem");
    bare_converter conv;
    for (std::size_t left = 1; left <= 26; ++left) {
        SCOPED_TRACE(std::to_string(left) + " bytes left");
        std::string bytes = "1";
        bytes.append(kBuffer - left - 1, ' ').append("-4.212000000000000D+05 6.068700000000000D+005 7 ");
        write_file(path, bytes);
        auto in = std::make_unique<file::in_file>();
        in->open(path.c_str());
        reference_reals want{bytes};
        for (int k = 0; k < 4; ++k) {
            const double expected = want.next();
            const double got = conv->next_float(*in);
            ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << "read " << k << ": " << expected << " vs " << got;
            ASSERT_EQ(in->tell(), want.pos) << "read " << k;
        }
    }
}

// The reals of profile headers are taken by the fixed-form scan itself, and
// the forms beside theirs are left to the real scan: a fixed-form scan that
// never takes a real would read every value the same, only slower.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kDoublesRoundOnce = true;
#else
constexpr bool kDoublesRoundOnce = false;
#endif

TEST(FastRealPath, TheFixedFormScanTakesTheRealsOfProfileHeaders) {
    struct form {
        const char* token;
        bool fixed;
    };
    const form forms[] = {
        {"6.068700000000000D+005", true},  {"-4.905000000000000E+05", true}, {"0.000000000000000D+000", true},
        {"4.407205859375000D+05", true},   {"1.23456789012345D+01", false},  {"1.2345678901234567D+01", false},
        {"1.2345678/0123456D+01", false},  {"1.500000000000000D05", false},  {"0.324D+06", false},
        // A mantissa past 2^53, which the exact conversion cannot take.
        {"9.999999999999999D+03", false},
    };
    temp_dir dir;
    const std::string path = dir.file("fixed.dem");
    for (const form& f : forms) {
        SCOPED_TRACE(f.token);
        write_file(path, std::string(f.token) + std::string(40, ' '));
        file::in_file in;
        in.open(path.c_str());
        in.peek();  // the window holds the file
        std::string text = f.token;
        std::replace(text.begin(), text.end(), 'D', 'E');
        const double expected = std::strtod(text.c_str(), nullptr);
        // Where doubles are carried wider (the x87 unit) only a zero needs no
        // rounding of its own: the other reals go through strtod there.
        const bool taken = f.fixed && (kDoublesRoundOnce || expected == 0.0);
        dem_text::cursor tokens(in);
        double value = 0.0;
        EXPECT_EQ(tokens.scan_fixed_real(value), taken);
        if (taken) {
            EXPECT_EQ(value, expected);
        }
    }
}

// Random bytes of the real alphabet (digits, signs, points, exponent
// letters, whitespace, 0xFF, a zero byte at the end) across buffer ends:
// each real, value and position, as the token rules and strtod give it.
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
