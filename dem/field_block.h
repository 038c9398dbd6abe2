// Eight elevations at once: the proof that the next 48 bytes of a profile are
// eight blank-padded I6 fields of one to four digits, and each field's digits.
#ifndef ORVELAN_DEM_FIELD_BLOCK_H
#define ORVELAN_DEM_FIELD_BLOCK_H

#include <cstdint>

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

#if ORVELAN_USE_SSE2
// With SSE2 the condition is checked on three bit masks over the 48 bytes
// (bit b for byte p[b]): blanks, digits, whitespace.
//
// It checks the 48 bytes in a few instructions where the portable check
// below walks them field by field, a saving of a good part of a whole
// conversion (doc/fast_paths.md).
// FieldBlocks.TakenOnlyWhereTheyReadAsEightShortTokens
// fails when the test for a blank after a digit is dropped.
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
// One field at a time, in portable C++: the path of aarch64 and of every
// machine without SSE2. Most tries that fail do so in the first field.
//
// Word-at-a-time masks in portable C++ take more instructions than this
// loop, which stops at the first field that fails, and no less time
// (doc/fast_paths.md). FieldBlocks.TakenOnlyWhereTheyReadAsEightShortTokens
// fails in the portable tree when a blank may follow a digit, when f[0],
// f[1] or the digit at f[4] goes unchecked, or when f[5] must be a blank.
inline bool is_block(const unsigned char* p) {
    for (int k = 0; k < kFields; ++k) {
        const unsigned char* f = p + kFieldBytes * k;
        if (f[0] != ' ' || !chars::is_digit(f[4]) || !chars::is_blank(f[5])) return false;
        // f[1..3]: blanks, then digits that run on to f[4].
        bool digits = false;
        for (int b = 1; b < 4; ++b) {
            if (chars::is_digit(f[b])) digits = true;
            else if (f[b] != ' ' || digits) return false;
        }
    }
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
