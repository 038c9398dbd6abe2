// The converter's extended-precision formulas written once over any arithmetic,
// and the fixed operand domain whose result bits make the cross-target digest.
#ifndef ORVELAN_TESTS_EXTENDED_DOMAIN_H
#define ORVELAN_TESTS_EXTENDED_DOMAIN_H

#include <cstdint>

#include "numeric/extended.h"

namespace domain {

// Seeded operands that are the same on every target (std distributions are not).
struct splitmix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    std::int16_t int16() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(next() >> 48)); }
};

// Top gray level, the numerator of the slope.
constexpr float kTop = 254.0f;
// The widest stretched row: 1499 samples per profile.
constexpr int kMaxRow = 1499;

// Arithmetic policies provide: real, from_int, from_float, narrow (to float),
// trunc (toward zero), and, for hashing, bits (x87 sign/exponent and significand).
struct soft_ops {
    using real = extended;
    static real from_int(std::int32_t v) { return extended(v); }
    static real from_float(float f) { return extended(f); }
    static float narrow(const real& r) { return r.to_float(); }
    static std::int64_t trunc(const real& r) { return r.truncated(); }
    static void bits(const real& r, std::uint16_t& se, std::uint64_t& sig) {
        se = r.sign_exponent();
        sig = r.significand();
    }
};

// Calculate_Slope: q = 254 / range, slope = float(q), p = max × q, 254 - p.
template <class Ops, class Sink>
void slope_formula(std::int16_t range, std::int16_t max, Sink& sink, float& slope, float& intercept) {
    using real = typename Ops::real;
    const real top = Ops::from_float(kTop);
    const real q = top / Ops::from_int(range);
    sink.value(q);
    slope = Ops::narrow(q);
    sink.single(slope);
    const real p = Ops::from_int(max) * q;
    sink.value(p);
    const real i = top - p;
    sink.value(i);
    intercept = Ops::narrow(i);
    sink.single(intercept);
}

// The gray level of one elevation: E × slope exactly, + intercept, truncated.
template <class Ops, class Sink>
std::int64_t gray_formula(float slope, float intercept, std::int16_t e, Sink& sink) {
    using real = typename Ops::real;
    const real product = Ops::from_int(e) * Ops::from_float(slope);
    sink.value(product);
    const real v = product + Ops::from_float(intercept);
    sink.value(v);
    const std::int64_t t = Ops::trunc(v);
    sink.integer(t);
    return t;
}

// Stretch_Lead_End's source index of cell j: j / R × (R - L - 1) + (L + 1).
template <class Ops, class Sink>
std::int64_t lead_formula(int rows, int lead, int j, Sink& sink) {
    using real = typename Ops::real;
    const real q = Ops::from_int(j) / Ops::from_int(rows);
    sink.value(q);
    const real p = q * Ops::from_int(rows - lead - 1);
    sink.value(p);
    const real s = p + Ops::from_int(lead + 1);
    sink.value(s);
    const std::int64_t idx = Ops::trunc(s);
    sink.integer(idx);
    return idx;
}

// Stretch_Lag_End's source index of cell j: (j + 1) / R × (R - G).
template <class Ops, class Sink>
std::int64_t lag_formula(int rows, int lag, int j, Sink& sink) {
    using real = typename Ops::real;
    const real q = Ops::from_int(j + 1) / Ops::from_int(rows);
    sink.value(q);
    const real p = q * Ops::from_int(rows - lag);
    sink.value(p);
    const std::int64_t idx = Ops::trunc(p);
    sink.integer(idx);
    return idx;
}

// FNV-1a over every result's bits, a byte at a time, low byte first.
template <class Ops>
struct hasher {
    std::uint64_t h = 0xCBF29CE484222325u;
    std::uint64_t operations = 0;
    void bytes(std::uint64_t v, int count) {
        for (int k = 0; k < count; ++k) {
            h ^= (v >> (8 * k)) & 0xFF;
            h *= 0x100000001B3u;
        }
    }
    void value(const typename Ops::real& r) {
        std::uint16_t se = 0;
        std::uint64_t sig = 0;
        Ops::bits(r, se, sig);
        bytes(se, 2);
        bytes(sig, 8);
        ++operations;
    }
    void single(float f) {
        std::uint32_t b = 0;
        static_assert(sizeof b == sizeof f, "float is 32 bits");
        std::memcpy(&b, &f, sizeof b);
        bytes(b, 4);
        ++operations;
    }
    void integer(std::int64_t t) {
        bytes(static_cast<std::uint64_t>(t), 8);
        ++operations;
    }
};

// The digest's domain: every nonzero 16-bit range with a seeded maximum, seeded
// gray levels under 1000 scales, every stretch cell of rows up to 40 and seeded
// cells of rows up to 1499.
template <class Ops>
hasher<Ops> digest() {
    hasher<Ops> sink;
    splitmix rng{20240611};
    constexpr int kScales = 1000;
    constexpr int kElevationsPerScale = 100;
    constexpr int kFullRows = 40;
    constexpr int kSeededCells = 20000;
    float slope = 0, intercept = 0;
    for (int range = -32768; range <= 32767; ++range) {
        if (range == 0) continue;
        slope_formula<Ops>(static_cast<std::int16_t>(range), rng.int16(), sink, slope, intercept);
    }
    for (int k = 0; k < kScales; ++k) {
        std::int16_t range = rng.int16();
        if (range == 0) range = 1;
        slope_formula<Ops>(range, rng.int16(), sink, slope, intercept);
        for (int n = 0; n < kElevationsPerScale; ++n) gray_formula<Ops>(slope, intercept, rng.int16(), sink);
    }
    for (int rows = 1; rows <= kFullRows; ++rows)
        for (int edge = 1; edge <= rows; ++edge)
            for (int j = 1; j <= rows; ++j) {
                lead_formula<Ops>(rows, edge, j, sink);
                lag_formula<Ops>(rows, edge, j, sink);
            }
    for (int k = 0; k < kSeededCells; ++k) {
        const int rows = 1 + rng.below(kMaxRow);
        const int edge = 1 + rng.below(rows);
        const int j = 1 + rng.below(rows);
        lead_formula<Ops>(rows, edge, j, sink);
        lag_formula<Ops>(rows, edge, j, sink);
    }
    return sink;
}

// The digest of the domain above, computed with x87 long double arithmetic.
constexpr std::uint64_t kRecordedDigest = 0x6ef7960db39e6d94u;

}  // namespace domain

#endif
