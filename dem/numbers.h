// Conversions from DEM reals to the 16-bit and 32-bit values the converter
// keeps, defined for every double, including huge, infinite and NaN values.
#ifndef ORVELAN_DEM_NUMBERS_H
#define ORVELAN_DEM_NUMBERS_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace numbers {

// Truncates toward zero and keeps the low 16 bits in two's complement. A real
// written as 1D999 reads as infinite; like NaN it counts as 0.
inline std::int16_t low16_of_truncated(double value) {
    if (!std::isfinite(value)) return 0;
    // fmod is exact, so this is the low 16 bits of the truncated value however
    // large it is.
    double r = std::fmod(std::trunc(value), 65536.0);
    if (r < 0) r += 65536.0;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(r));
}

// Rounds a double to the nearest 32-bit float; values beyond its range become
// infinite, as the hardware does, instead of a conversion the language leaves
// undefined.
inline float to_float32(double value) {
    // Halfway between the largest float and 2^128: from here on the nearest
    // float is infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (value >= kOverflow) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace numbers

#endif
