// The count of leading zero bits of a 64-bit word, for the extended type's
// normalisation.
#ifndef ORVELAN_NUMERIC_BITS_H
#define ORVELAN_NUMERIC_BITS_H

#include <cstdint>

namespace bits {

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

}  // namespace bits

#endif
