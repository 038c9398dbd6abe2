// Eight elevations at once: the proof that the next 48 bytes of a profile are
// eight blank-padded I6 fields of one to four digits, and each field's digits.
#ifndef ORVELAN_DEM_FIELD_BLOCK_H
#define ORVELAN_DEM_FIELD_BLOCK_H

#include <cstdint>
#include <cstring>

#include "dem/chars.h"
#include "numeric/simd.h"

namespace field_block {

// Elevations are I6 fields; a block is eight of them.
constexpr int kFields = 8;
constexpr int kFieldBytes = 6;
constexpr int kBytes = kFields * kFieldBytes;  // 48

// The block condition, at a reader position p, that is just past the
// whitespace that ended the token before, so that p[-1] was a field's last
// byte or a separator. For each field k of 0..7 and f = p + 6k:
//   f[0] is a blank (0x20); f[1..4] are blanks, then at least one digit up
//   to f[4]; f[5] is whitespace.
// The token reader then takes field k as the digits in f[1..4], a value of 0
// to 9999, and consumes f[5]; the eight tokens end at p + 48. A sign, a tab
// or line end inside a field, a fifth digit, a zero byte, or a field that
// runs into the next all fail the condition, and the caller falls back to
// the token reader. The caller guarantees 48 readable bytes at p.
//
// The condition is checked on three bit masks over the 48 bytes (bit b for
// byte p[b]): blanks, digits, whitespace.
constexpr std::uint64_t field_bits(unsigned offset) {
    std::uint64_t bits = 0;
    for (int k = 0; k < kFields; ++k) bits |= std::uint64_t{1} << (kFieldBytes * k + offset);
    return bits;
}
constexpr std::uint64_t kFirst = field_bits(0);
constexpr std::uint64_t kLastDigit = field_bits(4);
constexpr std::uint64_t kEnd = field_bits(5);
constexpr std::uint64_t kDigitRoom = field_bits(1) | field_bits(2) | field_bits(3) | field_bits(4);

inline bool masks_pass(std::uint64_t blank, std::uint64_t digit, std::uint64_t white) {
    // In f[1..4] every byte is a blank or a digit, and no blank follows a
    // digit: the digits are one run that ends at f[4].
    return (blank & kFirst) == kFirst && (digit & kLastDigit) == kLastDigit &&
           (white & kEnd) == kEnd && ((blank | digit) & kDigitRoom) == kDigitRoom &&
           ((digit << 1) & blank & kDigitRoom) == 0;
}

#if ORVELAN_USE_SSE2
// Masks of 16 bytes at a time. The compares are signed, so each range is
// moved to start at -128 first: adding 0x50 takes '0'..'9' to 0x80..0x89,
// adding 0x77 takes 0x09..0x0D (tab to carriage return) to 0x80..0x84.
inline __m128i all_bytes(int value) { return _mm_set1_epi8(static_cast<char>(value)); }

inline void masks16(__m128i bytes, unsigned& blank, unsigned& digit, unsigned& white) {
    const __m128i is_blank = _mm_cmpeq_epi8(bytes, all_bytes(' '));
    const __m128i is_digit = _mm_cmplt_epi8(_mm_add_epi8(bytes, all_bytes(0x50)), all_bytes(0x8A));
    const __m128i is_control = _mm_cmplt_epi8(_mm_add_epi8(bytes, all_bytes(0x77)), all_bytes(0x85));
    blank = static_cast<unsigned>(_mm_movemask_epi8(is_blank));
    digit = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
    white = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_blank, is_control)));
}

inline bool is_block(const unsigned char* p) {
    std::uint64_t blank = 0, digit = 0, white = 0;
    for (int part = 0; part < 3; ++part) {
        unsigned b, d, w;
        masks16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part)), b, d, w);
        blank |= std::uint64_t{b} << (16 * part);
        digit |= std::uint64_t{d} << (16 * part);
        white |= std::uint64_t{w} << (16 * part);
    }
    return masks_pass(blank, digit, white);
}
#else
// Word-at-a-time, in portable C++: the path of aarch64 and of every machine
// without SSE2. Each test below gives 0x80 in the lane of each byte that
// passes and 0 elsewhere, exactly: the sums are formed on the low seven bits
// of each byte, so that no carry crosses a lane.
//
// With the portable paths forced, blocks checked this way take a 1201 x 1201
// conversion from 232 M instructions without blocks to 142 M (300 x 300:
// 18.1 M to 12.3 M); a byte-at-a-time loop here cost more than the blocks
// saved (314 M). FieldBlocks.TakenOnlyWhereTheyReadAsEightShortTokens fails
// in the portable tree when the high-bit test, the carry of digits across
// words or the look at line ends is broken.
constexpr std::uint64_t lanes(unsigned byte) { return 0x0101010101010101u * byte; }
constexpr std::uint64_t kHighBits = lanes(0x80);
constexpr std::uint64_t kLowBits = lanes(0x7F);

// The eight bytes at p, the first in the low lane, whatever the machine's
// byte order: one load on a little-endian machine.
inline std::uint64_t load_word(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
#else
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = word << 8 | p[b];
    return word;
#endif
}
// Lanes whose low seven bits are `low` or more (0 < low <= 0x80).
inline std::uint64_t at_least(std::uint64_t low7, unsigned low) {
    return (low7 + lanes(0x80 - low)) & kHighBits;
}

// For each word of a block, the lanes of its bytes at the field offsets in
// `offsets` (bit k for offset k), worked out when the program is compiled.
struct word_lanes {
    std::uint64_t of_word[kBytes / 8] = {};
    constexpr explicit word_lanes(unsigned offsets, unsigned lane_byte = 0x80) {
        for (int b = 0; b < kBytes; ++b)
            if (offsets >> (b % kFieldBytes) & 1u) of_word[b / 8] |= std::uint64_t{lane_byte} << (8 * (b % 8));
    }
};
constexpr word_lanes kDigitLanes(1u << 4);                        // f[4]
constexpr word_lanes kKnownLanes(1u << 0 | 1u << 4 | 1u << 5);  // f[0], f[4], f[5]
constexpr word_lanes kAfterADigit(1u << 2 | 1u << 3 | 1u << 4);  // f[2..4]
constexpr word_lanes kEndBytes(1u << 5, 0xFF);                    // f[5], whole bytes

// The block condition in these terms: every byte but f[5] is a blank or a
// digit, f[0] and f[5] are not digits, f[4] is one, and no digit at f[1..3]
// is followed by a non-digit (a blank, then); f[5] is whitespace. The
// digits' lanes of the word before carry the test across the words' edges.
// Nearly always f[5] is a blank; only where one is not (a record's line end)
// are the eight looked at one by one.
inline bool is_block(const unsigned char* p) {
    std::uint64_t bad = 0, odd_ends = 0, digits_before = 0;
    // Unrolled, the lanes become constants of the code.
#if defined(__GNUC__)
#pragma GCC unroll 6
#endif
    for (int word = 0; word < kBytes / 8; ++word) {
        const std::uint64_t w = load_word(p + 8 * word);
        const std::uint64_t low7 = w & kLowBits;
        const std::uint64_t digit = at_least(low7, '0') & ~at_least(low7, '9' + 1) & ~w & kHighBits;
        const std::uint64_t neither = (w ^ lanes(' ')) & ~((digit >> 7) * 0xFF);
        bad |= neither & ~kEndBytes.of_word[word];
        odd_ends |= neither & kEndBytes.of_word[word];
        bad |= (digit ^ kDigitLanes.of_word[word]) & kKnownLanes.of_word[word];
        const std::uint64_t digit_before = digit << 8 | digits_before >> 56;
        bad |= digit_before & ~digit & kAfterADigit.of_word[word];
        digits_before = digit;
        if (bad != 0) return false;  // most tries that fail do so in a word or two
    }
    for (int k = 0; odd_ends != 0 && k < kFields; ++k)
        if (!chars::is_blank(p[kFieldBytes * k + kFieldBytes - 1])) return false;
    return true;
}
#endif

// The digits of field k of a block that passed, as a 16-bit index: the low
// four bits of f[1..4] (a blank gives 0, a digit its value), placed as
// f[1] | f[3] << 4 | f[2] << 8 | f[4] << 12, which takes three operations on
// the four bytes read as one word.
inline unsigned digit_index(const unsigned char* p, int k) {
    const unsigned char* f = p + kFieldBytes * k + 1;
    const std::uint32_t word = static_cast<std::uint32_t>(f[0]) | static_cast<std::uint32_t>(f[1]) << 8 |
                               static_cast<std::uint32_t>(f[2]) << 16 |
                               static_cast<std::uint32_t>(f[3]) << 24;
    const std::uint32_t nibbles = word & 0x0F0F0F0Fu;
    return (nibbles | nibbles >> 12) & 0xFFFFu;
}

// The index of the value of four digits d1 d2 d3 d4 (d1 the thousands), the
// same placement: where a table filled by value is read by digit_index.
constexpr unsigned index_of_value(unsigned value) {
    const unsigned d1 = value / 1000 % 10, d2 = value / 100 % 10, d3 = value / 10 % 10,
                   d4 = value % 10;
    return d1 | d3 << 4 | d2 << 8 | d4 << 12;
}
// The largest value a block field holds: four digits.
constexpr unsigned kMaxValue = 9999;
// Index entries run to 0x9999 (all four digits 9).
constexpr unsigned kIndexEntries = 0x9999 + 1;

}  // namespace field_block

#endif
