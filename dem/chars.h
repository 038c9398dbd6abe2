// Byte classes of DEM text: the six whitespace bytes that separate tokens,
// decimal digits and the signs that may open a number.
#ifndef ORVELAN_DEM_CHARS_H
#define ORVELAN_DEM_CHARS_H

#include <initializer_list>

namespace chars {

// Marks the six whitespace bytes (tab, line feed, vertical tab, form feed,
// carriage return, blank): one load per byte in the scans. Every other value,
// 0x00 and 0x80..0xFF included, is a token character.
struct blank_table {
    unsigned char marks[256] = {};
    constexpr blank_table() {
        for (unsigned c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u}) marks[c] = 1;
    }
};
constexpr blank_table kBlanks;

inline bool is_blank(unsigned char c) { return kBlanks.marks[c] != 0; }
inline bool is_digit(unsigned char c) { return static_cast<unsigned char>(c - '0') <= 9; }
inline bool is_sign(unsigned char c) { return c == '+' || c == '-'; }

}  // namespace chars

#endif
