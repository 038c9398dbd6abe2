// What the program asks of its compiler beyond standard C++: printf-format
// checks on formatted output, and counts of leading and trailing zero bits.
#ifndef ORVELAN_PLATFORM_COMPILER_H
#define ORVELAN_PLATFORM_COMPILER_H

#include <cstdint>

// GCC and Clang check a printf-style call against its format string;
// `format_at` is the parameter that holds the format (counted from 1, with
// `this` counted for members), `args_at` the first variadic one, 0 for a
// va_list. Other compilers go without the check.
#if defined(__GNUC__)
#define ORVELAN_PRINTF(format_at, args_at) __attribute__((format(printf, format_at, args_at)))
#else
#define ORVELAN_PRINTF(format_at, args_at)
#endif

namespace compiler {

// Leading zero bits of a nonzero value: one instruction on x86-64 and
// aarch64 where the compiler offers it, a binary search of six steps (32
// bits down to 1) elsewhere. Both give the same count.
inline int leading_zeros64(std::uint64_t v) {
#if defined(__GNUC__) && !defined(ORVELAN_FORCE_SCALAR)
    return __builtin_clzll(v);
#else
    int n = 0;
    for (int width = 32; width >= 1; width /= 2) {
        if ((v >> (64 - width)) == 0) {
            n += width;
            v <<= width;
        }
    }
    return n;
#endif
}

// Trailing zero bits of a nonzero value: one instruction where the compiler
// offers it; elsewhere the lowest set bit alone, v & -v, counted from the top.
inline int trailing_zeros64(std::uint64_t v) {
#if defined(__GNUC__) && !defined(ORVELAN_FORCE_SCALAR)
    return __builtin_ctzll(v);
#else
    return 63 - leading_zeros64(v & (0 - v));
#endif
}

}  // namespace compiler

#endif
