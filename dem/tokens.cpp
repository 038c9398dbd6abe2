// The cursor's general way and real scan: whitespace-separated tokens cut
// at 22 or 52 characters, converted by the atol and atof rules; the members.
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "dem/chars.h"
#include "dem/cursor.h"
#include "orvelan.h"

namespace {

using chars::is_blank;
using chars::is_digit;
using chars::is_sign;
using dem_text::token_kind;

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

// Takes one token from the stream into `text` (at most `limit` characters
// and a zero byte). The byte that ends a token is consumed: the whitespace
// behind it, or, for a token longer than the limit, its next character,
// which is lost.
template <token_kind Kind>
void take_token_from(file::in_file& in, char* text, int limit) {
    unsigned char c = in.get();
    while (is_blank(c)) c = in.get();
    int i = 0;
    text[0] = static_cast<char>(c);
    for (;;) {
        if (splits_before<Kind>(static_cast<unsigned char>(text[i]), in.peek())) break;
        c = in.get();
        if (i == limit - 1 || is_blank(c)) break;
        text[++i] = static_cast<char>(stored<Kind>(c));
    }
    text[i + 1] = '\0';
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

// atof for decimal text only: sign, digits with an optional point, an
// optional E or e exponent; reading stops at the first byte that does not
// fit. Hexadecimal, "inf" and "nan" forms read as 0. The decimal part found
// here goes to strtod, which rounds it correctly whatever its length.
double real_value(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t n = 0;
    if (is_sign(s[n])) ++n;
    std::size_t digits = 0;
    for (; is_digit(s[n]); ++n) ++digits;
    if (s[n] == '.') {
        ++n;
        for (; is_digit(s[n]); ++n) ++digits;
    }
    if (digits == 0) return 0.0;
    if (s[n] == 'E' || s[n] == 'e') {
        std::size_t e = n + 1;
        if (is_sign(s[e])) ++e;
        if (is_digit(s[e])) {
            while (is_digit(s[e])) ++e;
            n = e;
        }
    }
    char number[limits::kStringToken + 1];
    std::memcpy(number, text, n);
    number[n] = '\0';
    return std::strtod(number, nullptr);
}

}  // namespace

// A real read straight from the window when the whole token stands there in
// the form DEM reals are written in: an optional sign, digits with an
// optional point (at most 19 of them), the exponent letter D or E, an
// optional sign and one to three digits, then whitespace, 22 characters at
// most before it. Such a token reads as the token rules take it (no sign
// follows a digit, nothing is cut, its D is never the first character) and
// its value needs no strtod. Anything else, a value that exact_decimal
// cannot give, or a token that runs to the window's end (the zero byte
// there stops the scan), fails with nothing consumed.
//
// It saves the token copy and strtod for the five reals of every profile
// header, which weigh most in DEMs of short profiles. Its digits are read
// one at a time: a word at a time saves too little to pay for the code
// (doc/fast_paths.md).
// FastRealPath.DemFormRealsAndTheFormsBesideThem fails when its digit or
// length bound is broken.
bool dem_text::cursor::scan_real(double& value) {
    const unsigned char* const p = skip_blanks(p_, end_);
    const unsigned char* t = p;
    bool negative = false;
    if (is_sign(*t)) negative = *t++ == '-';
    // At most 19 digits in all, leading zeros included, so that the mantissa
    // is every digit's value; a longer run goes to the token reader.
    std::uint64_t mantissa = 0;
    int power = 0, digits = 0;
    auto take = [&](bool after_point) {
        for (; is_digit(*t); ++t) {
            if (digits == kMantissaDigits) return false;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*t - '0');
            if (after_point) --power;
            ++digits;
        }
        return true;
    };
    if (!take(false)) return false;
    if (*t == '.') {
        ++t;
        if (!take(true)) return false;
    }
    if (digits == 0 || (*t != 'D' && *t != 'E')) return false;
    ++t;
    bool negative_exponent = false;
    if (is_sign(*t)) negative_exponent = *t++ == '-';
    constexpr int kExponentDigits = 3;
    int exponent = 0, exponent_digits = 0;
    for (; is_digit(*t) && exponent_digits < kExponentDigits; ++t, ++exponent_digits)
        exponent = exponent * 10 + (*t - '0');
    if (exponent_digits == 0 || !is_blank(*t) || t - p > limits::kNumberToken) return false;
    if (!exact_decimal(mantissa, power + (negative_exponent ? -exponent : exponent), negative, value))
        return false;
    p_ = t + 1;
    return true;
}

namespace {

// The value of eight digit characters from `p` on, the first the most
// significant, with a few multiplications in place of eight steps; false
// when any of the bytes is not a digit.
bool eight_digits(const unsigned char* p, std::uint64_t& value) {
    // p[0] in the lowest byte: one load where the machine stores words so.
    std::uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&word, p, sizeof word);
#else
    for (int k = 0; k < 8; ++k) word |= std::uint64_t{p[k]} << (8 * k);
#endif
    // A byte is a digit when its high half is 3 both as it stands and with 6
    // added (0x3A to 0x3F carry to 4); a byte that carries out of itself has
    // failed the first test already.
    constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0ull;
    constexpr std::uint64_t kThrees = 0x3030303030303030ull;
    if ((word & kHighHalves) != kThrees || ((word + 0x0606060606060606ull) & kHighHalves) != kThrees)
        return false;
    word -= kThrees;
    word = word * 10 + (word >> 8);  // pairs of digits in the even bytes
    constexpr std::uint64_t kEvenBytes = 0x000000FF000000FFull;
    word = ((word & kEvenBytes) * (100 + (std::uint64_t{1000000} << 32)) +
            ((word >> 16) & kEvenBytes) * (1 + (std::uint64_t{10000} << 32))) >> 32;
    value = static_cast<std::uint32_t>(word);
    return true;
}

}  // namespace

// A real in the one form GDAL and USGS write the reals of profile headers
// in, D24.15 with one digit before the point: an optional sign, a digit, the
// point, fifteen digits, D or E, a sign and two or three digits, then
// whitespace, 22 characters at most. The sixteen digits are read as two
// runs of eight, whose mantissa and power are those the real scan finds, so
// the value is the same. It reads at most 24 bytes from the token's start,
// and only where as many are left in the window; anything else fails with
// nothing consumed, for the real scan to take.
//
// It saves most of the real scan's digit loop for the five reals of every
// profile header, which weigh most in DEMs of short profiles
// (doc/fast_paths.md). FastRealPath.FixedFormRealsAtTheEndOfAFullBuffer fails
// in the sanitizer build without the guard on 24 bytes left, and
// FastRealPath.DemFormRealsAndTheFormsBesideThem when a run of digits is
// read a byte off or a 23-character token is taken.
bool dem_text::cursor::scan_fixed_real(double& value) {
    constexpr std::ptrdiff_t kLongest = 24;  // sign, 22 characters, whitespace
    const unsigned char* const p = skip_blanks(p_, end_);
    if (end_ - p < kLongest) return false;
    const unsigned char* t = p;
    const bool negative = *t == '-';
    if (is_sign(*t)) ++t;
    std::uint64_t high = 0, low = 0;
    if (!is_digit(t[0]) || t[1] != '.' || !eight_digits(t + 2, high) || !eight_digits(t + 9, low)) return false;
    // Digit t[9] ends the first run and begins the second.
    constexpr std::uint64_t kTen7 = 10000000, kTen15 = 1000000000000000;
    const std::uint64_t mantissa = static_cast<std::uint64_t>(t[0] - '0') * kTen15 + high * kTen7 +
                                   (low - static_cast<std::uint64_t>(t[9] - '0') * kTen7);
    constexpr int kFractionDigits = 15;
    t += 2 + kFractionDigits;
    if ((*t != 'D' && *t != 'E') || !is_sign(t[1]) || !is_digit(t[2]) || !is_digit(t[3])) return false;
    const bool negative_exponent = t[1] == '-';
    int exponent = (t[2] - '0') * 10 + (t[3] - '0');
    t += 4;
    if (is_digit(*t)) exponent = exponent * 10 + (*t++ - '0');
    if (!is_blank(*t) || t - p > limits::kNumberToken) return false;
    if (!exact_decimal(mantissa, (negative_exponent ? -exponent : exponent) - kFractionDigits, negative, value))
        return false;
    p_ = t + 1;
    return true;
}

// Takes one token into `text`. A token that starts at the end of the file
// is `limit` bytes of 0xFF and costs limit + 1 gets; counts that claim more
// than a file holds make many such reads, so they skip the byte loop. Every
// other token is read from the stream, which refills wherever the window
// ends.
template <token_kind Kind>
void dem_text::cursor::take_token(char* text, int limit) {
    sync();
    if (in_.at_end()) {
        std::memset(text, 0xFF, static_cast<std::size_t>(limit));
        text[limit] = '\0';
        in_.skip(static_cast<std::size_t>(limit) + 1);
        load();
        return;
    }
    take_token_from<Kind>(in_, text, limit);  // the stream stands at p_: synced above
    load();
}

std::int16_t dem_text::cursor::integer_token() {
    char text[limits::kStringToken + 1];
    take_token<token_kind::integer>(text, limits::kNumberToken);
    return integer_value(text);
}

double dem_text::cursor::real_token() {
    char text[limits::kStringToken + 1];
    take_token<token_kind::real>(text, limits::kNumberToken);
    return real_value(text);
}

char dem_text::cursor::next_string() {
    char text[limits::kStringToken + 1];
    take_token<token_kind::string>(text, limits::kStringToken);
    return text[0];
}

std::int16_t orvelan::next_integer(file::in_file& infile1) {
    return dem_text::cursor(infile1).next_integer();
}

double orvelan::next_float(file::in_file& infile1) {
    return dem_text::cursor(infile1).next_float();
}

char orvelan::next_string(file::in_file& infile1) {
    return dem_text::cursor(infile1).next_string();
}

unsigned char orvelan::ReadOneByte(file::in_file& someFile) {
    unsigned char temp = someFile.get();
    return temp;
}
