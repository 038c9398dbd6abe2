// The DEM token reader: whitespace-separated tokens cut at 22 or 52
// characters, converted by the atol and atof rules, and the raw byte read.
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "dem/chars.h"
#include "dem/integer_scan.h"
#include "dem/numbers.h"
#include "orvelan.h"
#include "numeric/bits.h"

namespace {

using chars::is_blank;
using chars::is_digit;
using chars::is_sign;

enum class token_kind { integer, real, string };

// Whether each double operation is rounded to double at once. Where they are
// carried in wider registers (FLT_EVAL_METHOD 1 or 2, the x87 unit), a
// product rounds twice and may miss the nearest double, so reals go through
// strtod there.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kDoubleRoundsOnce = true;
#else
constexpr bool kDoubleRoundsOnce = false;
#endif

// Whether the token in hand ends before `next`. Full I6 and E12.6 fields run
// into the field before them ("-999-12345-32767", "2.29D+03-32767"): a sign
// right after a digit starts a new number and stays in the file.
template <token_kind Kind>
inline bool splits_before(unsigned char last, unsigned char next) {
    return Kind != token_kind::string && is_digit(last) && is_sign(next);
}

// Real tokens carry the Fortran exponent letter D; it becomes E anywhere but
// at the token's first position.
template <token_kind Kind>
inline unsigned char stored(unsigned char c) {
    return (Kind == token_kind::real && c == 'D') ? 'E' : c;
}

// The bytes a token is read from: the input's buffer when the whole token is
// known to be in it, the stream itself otherwise.
struct buffered_bytes {
    const unsigned char* p;
    unsigned char peek() const { return *p; }
    unsigned char get() { return *p++; }
};
struct stream_bytes {
    file::in_file& in;
    unsigned char peek() { return in.peek(); }
    unsigned char get() { return in.get(); }
};

// Takes one token from `bytes` into `text` (at most `limit` characters and a
// zero byte). The byte that ends a token is consumed: the whitespace behind
// it, or, for a token longer than the limit, its next character, which is
// lost.
template <token_kind Kind, typename Bytes>
void take_token(Bytes& bytes, char* text, int limit) {
    unsigned char c = bytes.get();
    while (is_blank(c)) c = bytes.get();
    int i = 0;
    text[0] = static_cast<char>(c);
    for (;;) {
        if (splits_before<Kind>(static_cast<unsigned char>(text[i]), bytes.peek())) break;
        c = bytes.get();
        if (i == limit - 1 || is_blank(c)) break;
        text[++i] = static_cast<char>(stored<Kind>(c));
    }
    text[i + 1] = '\0';
}

template <token_kind Kind>
void read_token(file::in_file& in, char* text, int limit) {
    // A token that starts at the end of the file is `limit` bytes of 0xFF and
    // costs limit + 1 gets; counts that claim more than a file holds make
    // many such reads, so they skip the byte loop.
    if (in.at_end()) {
        std::memset(text, 0xFF, static_cast<std::size_t>(limit));
        text[limit] = '\0';
        in.skip(static_cast<std::size_t>(limit) + 1);
        return;
    }

    // Where the blanks, the whole token and the byte that ends it are in the
    // buffer, the token is read from there; near the end of the buffer or of
    // the file, from the stream.
    std::size_t avail;
    const unsigned char* p = in.window(avail);
    std::size_t k = 0;
    while (k < avail && is_blank(p[k])) ++k;
    if (avail - k > static_cast<std::size_t>(limit)) {
        buffered_bytes bytes{p + k};
        take_token<Kind>(bytes, text, limit);
        in.skip(static_cast<std::size_t>(bytes.p - p));
        return;
    }
    stream_bytes bytes{in};
    take_token<Kind>(bytes, text, limit);
}

// atol, reduced to the low 16 bits in two's complement: an optional sign,
// then digits up to the first other byte; digits beyond any width only
// change the value modulo 65536.
std::int16_t integer_value(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    bool negative = false;
    if (is_sign(*s)) negative = (*s++ == '-');
    std::uint32_t value = 0;
    for (; is_digit(*s); ++s) value = (value * 10u + static_cast<std::uint32_t>(*s - '0')) & 0xFFFFu;
    if (negative) value = (0x10000u - value) & 0xFFFFu;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// Significant digits that an integer mantissa holds exactly: 19 fit in 64
// bits whatever they are.
constexpr int kMantissaDigits = 19;

// mantissa × 10^power with the sign, exactly as strtod gives it, where that
// takes one operation: a mantissa up to 2^53 and a power of ten up to 10^22
// are both exact doubles, so one multiplication or division rounds once,
// correctly. DEM reals (15 or 16 digits, exponents of a few units) always
// take this way where doubles round once. False when it does not apply.
bool exact_decimal(std::uint64_t mantissa, int power, bool negative, double& value) {
    constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kMaxPower = 22;
    if (mantissa == 0) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    if (!kDoubleRoundsOnce || mantissa > (std::uint64_t{1} << 53) || power < -kMaxPower ||
        power > kMaxPower)
        return false;
    const double m = static_cast<double>(mantissa);
    value = power >= 0 ? m * kPowers[power] : m / kPowers[-power];
    if (negative) value = -value;
    return true;
}

// The run of digits at t, up to eight of them: its length and value. The
// eight bytes at t are read as one little-endian word (the first digit in
// its low byte). A digit is a byte 0x30..0x39, whose high half is 3 before
// and after adding 6; the lowest byte that fails either ends the run (a
// carry out of a failing byte only reaches the bytes after it). The run is
// moved to the top of the word behind '0' bytes, then pairs, fours and the
// eight are summed by multiplications that keep each sum in its own lanes.
constexpr int kWordDigits = 8;
constexpr std::uint64_t kTens[kWordDigits + 1] = {1,      10,      100,      1000,     10000,
                                                  100000, 1000000, 10000000, 100000000};

int digit_run(const unsigned char* t, std::uint64_t& value) {
    std::uint64_t w = 0;
    for (int k = kWordDigits - 1; k >= 0; --k) w = w << 8 | t[k];
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kZeros = 0x3030303030303030u;
    const std::uint64_t fails = ((w & kHigh) ^ kZeros) | (((w + 0x0606060606060606u) & kHigh) ^ kZeros);
    const int n = fails == 0 ? kWordDigits : bits::trailing_zeros64(fails) / 8;
    value = 0;
    if (n == 0) return 0;
    if (n < kWordDigits) w = w << (8 * (kWordDigits - n)) | kZeros >> (8 * n);
    w -= kZeros;
    w = w * 10 + (w >> 8);  // bytes 0, 2, 4, 6: the pairs d0d1, d2d3, d4d5, d6d7
    constexpr std::uint64_t kPairs = 0x000000FF000000FFu;
    constexpr std::uint64_t kHighPairs = 100 + (std::uint64_t{1000000} << 32);
    constexpr std::uint64_t kLowPairs = 1 + (std::uint64_t{10000} << 32);
    value = ((w & kPairs) * kHighPairs + ((w >> 16) & kPairs) * kLowPairs) >> 32;
    return n;
}

// A real read straight from the buffer when the whole token stands there in
// the form DEM reals are written in: an optional sign, digits with an
// optional point (at most 19 of them), the exponent letter D or E,
// an optional sign and one to three digits, then whitespace, 22 characters
// at most before it. Such a token reads as the token rules take it (no sign
// follows a digit, nothing is cut, its D is never the first character) and
// its value needs no strtod. Anything else, a value that exact_decimal
// cannot give, or a token that runs to the end of the buffer (the zero byte
// there stops the scan), returns null with nothing consumed, for the token
// reader. Otherwise: the position after the whitespace that ends the token.
const unsigned char* scan_real(const unsigned char* p, const unsigned char* end, double& value) {
    while (is_blank(*p)) ++p;
    const unsigned char* t = p;
    bool negative = false;
    if (is_sign(*t)) negative = *t++ == '-';
    // At most 19 digits in all, leading zeros included, so that the mantissa
    // is every digit's value; a longer run goes to the token reader.
    std::uint64_t mantissa = 0;
    int power = 0, digits = 0;
    auto take = [&](bool after_point) {
        // A word at a time where eight bytes are left, a byte at a time near
        // the end of the buffer.
        while (end - t >= kWordDigits) {
            std::uint64_t run;
            const int n = digit_run(t, run);
            if (digits + n > kMantissaDigits) return false;
            mantissa = mantissa * kTens[n] + run;
            if (after_point) power -= n;
            digits += n;
            t += n;
            if (n < kWordDigits) return true;
        }
        for (; is_digit(*t); ++t) {
            if (digits == kMantissaDigits) return false;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*t - '0');
            if (after_point) --power;
            ++digits;
        }
        return true;
    };
    if (!take(false)) return nullptr;
    if (*t == '.') {
        ++t;
        if (!take(true)) return nullptr;
    }
    if (digits == 0 || (*t != 'D' && *t != 'E')) return nullptr;
    ++t;
    bool negative_exponent = false;
    if (is_sign(*t)) negative_exponent = *t++ == '-';
    constexpr int kExponentDigits = 3;
    int exponent = 0, exponent_digits = 0;
    for (; is_digit(*t) && exponent_digits < kExponentDigits; ++t, ++exponent_digits)
        exponent = exponent * 10 + (*t - '0');
    if (exponent_digits == 0 || !is_blank(*t) || t - p > limits::kNumberToken) return nullptr;
    if (!exact_decimal(mantissa, power + (negative_exponent ? -exponent : exponent), negative, value))
        return nullptr;
    return t + 1;
}

// atof for decimal text only: sign, digits with an optional point, an
// optional E or e exponent; reading stops at the first byte that does not
// fit. Hexadecimal, "inf" and "nan" forms read as 0.
double real_value(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t n = 0;
    bool negative = false;
    if (is_sign(s[n])) negative = (s[n++] == '-');

    // The digits as an integer mantissa and a power of ten, as long as they
    // fit in 19 digits.
    std::uint64_t mantissa = 0;
    int kept = 0;
    int power = 0;
    bool fits = true;
    std::size_t digits = 0;
    auto take = [&](unsigned char c, bool after_point) {
        ++digits;
        if (kept == kMantissaDigits) {
            fits = false;
            return;
        }
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        if (mantissa != 0) ++kept;
        if (after_point) --power;
    };
    while (is_digit(s[n])) take(s[n++], false);
    if (s[n] == '.') {
        ++n;
        while (is_digit(s[n])) take(s[n++], true);
    }
    if (digits == 0) return 0.0;
    if (s[n] == 'E' || s[n] == 'e') {
        std::size_t e = n + 1;
        bool negative_exponent = false;
        if (is_sign(s[e])) negative_exponent = (s[e++] == '-');
        if (is_digit(s[e])) {
            int exponent = 0;
            for (; is_digit(s[e]); ++e)
                if (exponent < 100000) exponent = exponent * 10 + (s[e] - '0');
            power += negative_exponent ? -exponent : exponent;
            n = e;
        }
    }

    double value;
    if (fits && exact_decimal(mantissa, power, negative, value)) return value;

    char number[limits::kStringToken + 1];
    std::memcpy(number, text, n);
    number[n] = '\0';
    return std::strtod(number, nullptr);
}

}  // namespace

std::int16_t orvelan::next_integer(file::in_file& infile1) {
    // Nearly every integer of a DEM is a run of digits after some blanks,
    // ended by a blank or a line end; those are read straight from the buffer.
    std::size_t avail;
    const unsigned char* p = infile1.window(avail);
    std::int16_t value;
    if (const unsigned char* after = integer_scan::scan(p, p + avail, value)) {
        infile1.skip(static_cast<std::size_t>(after - p));
        return value;
    }
    char character_array[limits::kStringToken + 1];
    read_token<token_kind::integer>(infile1, character_array, limits::kNumberToken);
    return integer_value(character_array);
}

double orvelan::next_float(file::in_file& infile1) {
    // The reals of profile headers, five per profile, are read straight from
    // the buffer.
    std::size_t avail;
    const unsigned char* p = infile1.window(avail);
    double value;
    if (const unsigned char* after = scan_real(p, p + avail, value)) {
        infile1.skip(static_cast<std::size_t>(after - p));
        return value;
    }
    char character_array[limits::kStringToken + 1];
    read_token<token_kind::real>(infile1, character_array, limits::kNumberToken);
    return real_value(character_array);
}

char orvelan::next_string(file::in_file& infile1) {
    char character_array[limits::kStringToken + 1];
    read_token<token_kind::string>(infile1, character_array, limits::kStringToken);
    return character_array[0];
}

unsigned char orvelan::ReadOneByte(file::in_file& someFile) {
    unsigned char temp = someFile.get();
    return temp;
}
