// The software extended type against the x87 unit: hand-picked rounding cases,
// the converter's worked examples, seeded sweeps of its formulas (the
// stretches through the converter's own code), and the digest.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "tests/extended_domain.h"

namespace {

// A 64-bit significand alone is not the x87 format: m68k's long double has one
// too, with other padding and byte order. The field layout below is x86's.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool kX86Target = true;
#else
constexpr bool kX86Target = false;
#endif
constexpr bool kHardwareExtended = kX86Target && std::numeric_limits<long double>::digits == 64;
#define REQUIRE_X87()                                                                          \
    if (!kHardwareExtended)                                                                    \
    GTEST_SKIP() << "long double has " << std::numeric_limits<long double>::digits             \
                 << " significand bits on a " << (kX86Target ? "x86" : "non-x86")              \
                 << " target, not the x87 unit's 64; no hardware reference here"

// x87 fields of a long double: significand in bytes 0-7, sign and exponent in
// bytes 8-9 (little-endian x86).
struct fields {
    std::uint16_t se;
    std::uint64_t sig;
    bool operator==(const fields& o) const { return se == o.se && sig == o.sig; }
};
fields of(long double v) {
    fields f{0, 0};
    std::memcpy(&f.sig, &v, sizeof f.sig);
    std::memcpy(&f.se, reinterpret_cast<const unsigned char*>(&v) + sizeof f.sig, sizeof f.se);
    return f;
}
fields of(const extended& v) { return {v.sign_exponent(), v.significand()}; }
extended soft(long double v) {
    const fields f = of(v);
    return extended::from_fields(f.se, f.sig);
}
long double to_long_double(const extended& v) {
    long double h = 0;
    const std::uint64_t sig = v.significand();
    const std::uint16_t se = v.sign_exponent();
    std::memcpy(&h, &sig, sizeof sig);
    std::memcpy(reinterpret_cast<unsigned char*>(&h) + sizeof sig, &se, sizeof se);
    return h;
}
std::string show(const fields& f) {
    char text[64];
    std::snprintf(text, sizeof text, "%04x:%016llx", f.se, static_cast<unsigned long long>(f.sig));
    return text;
}
std::uint32_t float_bits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// ------------------------------------------------ the converter's stretches

// The source column of every cell of one row under the converter's own
// Stretch_Lead_End or Stretch_Lag_End (grid/repair.cpp): two passes over a
// row whose cells hold the low, then the high byte of their column number.
// Column 0 holds 0, the column a lag stretch may take where no data is.
constexpr bool kLead = true, kLag = false;
class stretch_probe {
public:
    stretch_probe() : row_(limits::kTableRows), table_{row_.data()} {}
    // sources(...)[j] for j = 1 to rows; entry 0 is unused.
    std::vector<int> sources(bool lead, int rows, int edge) {
        std::vector<int> from(static_cast<std::size_t>(rows) + 1, 0);
        for (int shift : {0, 8}) {
            for (int k = 0; k <= rows; ++k) row_[static_cast<std::size_t>(k)] = static_cast<unsigned char>(k >> shift);
            const auto r = static_cast<std::int16_t>(rows), e = static_cast<std::int16_t>(edge);
            if (lead)
                conv_->Stretch_Lead_End(table_, r, e, 0);
            else
                conv_->Stretch_Lag_End(table_, r, e, 0);
            for (int j = 1; j <= rows; ++j)
                from[static_cast<std::size_t>(j)] |= row_[static_cast<std::size_t>(j)] << shift;
        }
        return from;
    }

private:
    support::bare_converter conv_;
    std::vector<unsigned char> row_;
    unsigned char* table_[1];
};

// ------------------------------------------------ each value computed twice

// Mismatches of one run: how many operations were compared, how many differed,
// and the first difference in words.
struct tally {
    std::uint64_t compared = 0;
    std::uint64_t differed = 0;
    std::string first;
    // `what` describes the operation; it is only called for the first difference.
    template <class Describe>
    void check(bool same, Describe what) {
        ++compared;
        if (same) return;
        if (differed++ == 0) first = what();
    }
};
tally* current = nullptr;

// A value carried in both arithmetics; every operation compares the bits.
struct both {
    extended s;
    long double h;
};
both checked(const both& r, const char* op, const both& a, const both& b) {
    current->check(of(r.s) == of(r.h), [&] {
        return std::string(op) + " of " + show(of(a.h)) + ", " + show(of(b.h)) + ": software " + show(of(r.s)) +
               ", x87 " + show(of(r.h));
    });
    return r;
}
both operator-(const both& a) { return {-a.s, -a.h}; }
both operator+(const both& a, const both& b) { return checked({a.s + b.s, a.h + b.h}, "+", a, b); }
both operator-(const both& a, const both& b) { return checked({a.s - b.s, a.h - b.h}, "-", a, b); }
both operator*(const both& a, const both& b) { return checked({a.s * b.s, a.h * b.h}, "*", a, b); }
both operator/(const both& a, const both& b) { return checked({a.s / b.s, a.h / b.h}, "/", a, b); }

struct paired_ops {
    using real = both;
    static real from_int(std::int32_t v) { return {extended(v), static_cast<long double>(v)}; }
    static real from_float(float f) { return {extended(f), f}; }
    static float narrow(const real& r) {
        const float s = r.s.to_float(), h = static_cast<float>(r.h);
        current->check(float_bits(s) == float_bits(h), [&] { return "float of " + show(of(r.h)); });
        return h;
    }
    static std::int64_t trunc(const real& r) {
        const std::int64_t s = r.s.truncated(), h = static_cast<std::int64_t>(r.h);
        current->check(s == h, [&] { return "truncation of " + show(of(r.h)); });
        return h;
    }
};

// The formulas' sinks: the comparisons happen in the operations themselves.
template <class Real>
struct no_sink_of {
    void value(const Real&) {}
    void single(float) {}
    void integer(std::int64_t) {}
};
using no_sink = no_sink_of<both>;

// Runs `body` with a fresh tally, then reports its size and time and fails
// with the first difference.
template <class Body>
void sweep(const char* name, Body body) {
    tally t;
    current = &t;
    const auto start = std::chrono::steady_clock::now();
    body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    current = nullptr;
    std::printf("[ sweep    ] %s: %llu results compared in %.2f s\n", name,
                static_cast<unsigned long long>(t.compared), seconds);
    EXPECT_EQ(t.differed, 0u) << name << ": first difference: " << t.first;
}

// ------------------------------------------------------ hand-picked cases

TEST(ExtendedTest, HandPickedOperationsMatchTheX87Unit) {
    REQUIRE_X87();
    const long double u = 0x1p-63L;  // one unit in the last place of 1
    struct operation {
        char op;
        long double a, b;
        const char* why;
    } cases[] = {
        {'+', 1, u / 2, "tie below an even significand stays"},
        {'+', 1 + u, u / 2, "tie above an odd significand rounds up"},
        {'-', 1, u / 4, "tie below 1, where the unit halves: to the even 1"},
        {'-', 1, u / 4 + 0x1p-100L, "just past the tie below 1, sticky bit beyond the 64"},
        {'+', 2 - u, u, "carry out of the significand renormalises to 2"},
        {'+', 2 - u, u / 2, "tie on all ones rounds up and carries"},
        {'+', 0x1.8p0L, 0x1.8p0L, "same exponents, carry"},
        {'-', 1, 1 - u / 2, "cancellation to one bit, exact"},
        {'-', 0x1p20L, 0x1p-60L, "gap of 80: sticky only"},
        {'+', 0x1p20L, 0x1p-60L, "gap of 80 added"},
        {'-', 0x1p20L, 0x1p-200L, "gap beyond 128"},
        {'-', 0x1p20L + 0x1p-43L, 0x1p-44L - 0x1p-100L, "gap of 65, sticky decides past the tie"},
        {'-', 1, 0x1p-65L + 0x1p-128L, "gap of 65 below a power of two: the shifted-out bit breaks the tie"},
        {'-', 254, 7 * (254 / 7.0L), "the 7/7 intercept"},
        {'-', 84.5L, 84.5L, "x - x is +0"},
        {'+', -3, 3, "-x + x is +0"},
        {'+', -0.0L, -0.0L, "-0 + -0 is -0"},
        {'-', -0.0L, 0.0L, "-0 - +0 is -0"},
        {'-', 0.0L, 0.0L, "+0 - +0 is +0"},
        {'+', 5, -0.0L, "x + -0 is x"},
        {'*', 1 + u, 1.5L, "product tie on an odd significand rounds up"},
        {'*', 1 + 0x1p-32L, 1 + 0x1p-32L, "product tie on an even significand stays"},
        {'*', 2 - u, 2 - u, "product below 4 with a long tail"},
        {'*', 0x1.fffffep0L, 0x1p-40L, "product of a float by a power of two, exact"},
        {'*', -3, 0.0L, "mixed-sign zero product is -0"},
        {'*', -0.0L, -2, "-0 × -2 is +0"},
        {'/', 254, 7, "the slope of a range of 7"},
        {'/', 254, -3, "negative range"},
        {'/', 1, 3, "quotient below 1 in significands"},
        {'/', 2 - u, 1 + u, "dividend significand above the divisor's"},
        {'/', 1 + u, 2 - u, "dividend significand below the divisor's"},
        {'/', 1, 1 - u / 2, "quotient just above 1"},
        {'/', 0.0L, -7, "0 / -7 is -0"},
        {'/', 19, 28, "a lead stretch quotient"},
    };
    for (const operation& c : cases) {
        const extended a = soft(c.a), b = soft(c.b);
        extended s;
        long double h = 0;
        switch (c.op) {
            case '+': s = a + b, h = c.a + c.b; break;
            case '-': s = a - b, h = c.a - c.b; break;
            case '*': s = a * b, h = c.a * c.b; break;
            default: s = a / b, h = c.a / c.b; break;
        }
        EXPECT_EQ(show(of(s)), show(of(h))) << c.why << ": " << show(of(c.a)) << ' ' << c.op << ' '
                                            << show(of(c.b));
    }
}

// The values the converter's images rest on, worked by hand.
TEST(ExtendedTest, WorkedExamplesOfTheConverter) {
    const extended top(254.0f);
    {
        const extended q = top / extended(std::int16_t{7});
        const extended i = top - extended(std::int16_t{7}) * q;
        EXPECT_EQ(i.sign_exponent(), 0x8000 | (extended::kBias - 56)) << "254 - 7 × (254/7) is -2^-56";
        EXPECT_EQ(i.significand(), std::uint64_t{1} << 63);
        EXPECT_EQ(i.to_float(), -0x1p-56f);
    }
    EXPECT_EQ((top / extended(std::int16_t{3})).to_float(), 84.666664f);
    EXPECT_EQ((top - extended(std::int16_t{1500}) * (top / extended(std::int16_t{1000}))).to_float(), -127.0f);
    // The converter's own stretches; exact arithmetic would give 15, 62 and 0.
    stretch_probe probe;
    EXPECT_EQ(probe.sources(kLag, 28, 7)[19], 14) << "R 28, G 7: cell 19";
    EXPECT_EQ(probe.sources(kLead, 84, 6)[60], 61) << "R 84, L 6: cell 60";
    EXPECT_EQ(probe.sources(kLag, 82, 41)[1], 0) << "R 82, G 41: cell 1";
    EXPECT_EQ(extended(-2.75f).truncated(), -2);
    EXPECT_EQ(extended(std::int32_t{-2147483647 - 1}).truncated(), -2147483647 - 1);
}

// ------------------------------------------------------------- the sweeps

// Operands over the whole domain, 2^-90 to 2^25: random significands and
// structured ones (a power of two plus low bits, runs of ones, one bit set or
// cleared, a float's bits with a halfway tail) that reach ties, carries and
// long cancellations. The second operand's exponent is often a small gap
// below the first's, where rounding and sticky bits decide.
TEST(ExtendedTest, RandomOperandsMatchTheX87Unit) {
    REQUIRE_X87();
    constexpr int kPairs = 2000000;
    constexpr int kLowPower = -90, kPowers = 116;  // 2^-90 to 2^25
    // Gaps up to 70 cover every alignment of a 64-bit significand and
    // its round and sticky bits; 130 is past the 128-bit sum.
    constexpr int kNearGaps = 71, kFarGap = 130;
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    domain::splitmix rng{7};
    auto make = [](std::uint16_t se, std::uint64_t sig) {
        const extended s = extended::from_fields(se, sig);
        return both{s, to_long_double(s)};
    };
    auto significand = [&]() -> std::uint64_t {
        const int k = rng.below(64);
        switch (rng.below(7)) {
            case 0: return kTop | (rng.next() >> k);
            case 1: return ~std::uint64_t{0} << k;
            case 2: return kTop | (std::uint64_t{1} << k);
            case 3: return ~(std::uint64_t{1} << (k % 63));
            case 4: return (kTop | rng.next() >> 1) >> 40 << 40 | std::uint64_t{1} << 39;
            case 5: return (kTop | rng.next() >> 1) >> 40 << 40 | std::uint64_t{1} << 39 | (rng.next() & 1);
            default: return kTop | rng.next();
        }
    };
    auto operand = [&](int power) {
        const auto sign = static_cast<std::uint16_t>(rng.below(2) << 15);
        return make(static_cast<std::uint16_t>(sign | (extended::kBias + power)), significand());
    };
    auto below = [&](int power) {
        switch (rng.below(3)) {
            case 0: return operand(power - rng.below(kNearGaps));
            case 1: return operand(power - kFarGap);
            default: return operand(kLowPower + rng.below(kPowers));
        }
    };
    const both zero = make(0, 0), minus_zero = make(0x8000, 0);
    // a with some of its low bits changed: the deepest cancellations.
    auto neighbour = [&](const both& a) {
        const std::uint64_t sig = a.s.significand() ^ (rng.next() >> 1 >> rng.below(63));
        return make(a.s.sign_exponent(), sig);
    };
    sweep("random operands", [&] {
        for (int k = 0; k < kPairs; ++k) {
            const int power = kLowPower + rng.below(kPowers);
            const both a = operand(power), b = below(power);
            (void)(a + b);
            (void)(b - a);
            (void)(a * b);
            (void)(a / b);
            (void)(b / a);
            (void)(a - neighbour(a));
            (void)(a + neighbour(-a));
            (void)(a * zero);
            (void)(minus_zero / a);
            (void)(a + minus_zero);
            paired_ops::narrow(a);
            paired_ops::trunc(a);
        }
    });
}

// Every alignment: pairs of edge-case significands at every exponent gap from
// 0 past 128, both signs, through the four operations.
TEST(ExtendedTest, EveryAlignmentOfEdgeSignificandsMatchesTheX87Unit) {
    REQUIRE_X87();
    constexpr int kGaps = 131;  // past the 128 bits of an aligned sum
    const std::uint64_t edges[] = {
        0x8000000000000000u, 0x8000000000000001u, 0x8000000000000002u, 0x8000000000000003u,
        0xC000000000000000u, 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFEu, 0x8000008000000000u,
        0xFFFFFF8000000000u, 0x8000000080000000u, 0xAAAAAAAAAAAAAAABu, 0xFFFFFFFF00000001u,
        0x8000000000000100u, 0xFE00000000000000u, 0xB7D5A0F1C3E29465u, 0xE0000000000007FFu,
    };
    sweep("edge alignments", [&] {
        for (std::uint64_t x : edges)
            for (std::uint64_t y : edges)
                for (int gap = 0; gap < kGaps; ++gap)
                    for (std::uint16_t sign : {std::uint16_t{0}, std::uint16_t{0x8000}}) {
                        const extended sa = extended::from_fields(extended::kBias, x);
                        const auto se = static_cast<std::uint16_t>(sign | (extended::kBias - gap));
                        const extended sb = extended::from_fields(se, y);
                        const both a{sa, to_long_double(sa)}, b{sb, to_long_double(sb)};
                        (void)(a + b);
                        (void)(a - b);
                        (void)(b - a);
                        (void)(a * b);
                        (void)(a / b);
                        (void)(b / a);
                    }
    });
}

// The converter's own Calculate_Slope (dem/header.cpp) for every nonzero
// range, each with seeded maxima, against the formula: worked in the x87 unit
// and the software type at once where long double is x87, in the software
// type alone elsewhere.
template <class Ops>
void slope_sweep() {
    constexpr int kMaximaPerRange = 4;
    domain::splitmix rng{11};
    no_sink_of<typename Ops::real> sink;
    support::bare_converter conv;
    sweep("slope and intercept of the converter", [&] {
        for (int range = -32768; range <= 32767; ++range)
            for (int k = 0; range != 0 && k < kMaximaPerRange; ++k) {
                const auto r = static_cast<std::int16_t>(range), max = rng.int16();
                float slope = 0, intercept = 0, got_slope = 1, got_intercept = 1;
                domain::slope_formula<Ops>(r, max, sink, slope, intercept);
                conv->Calculate_Slope(r, got_slope, got_intercept, max);
                current->check(float_bits(got_slope) == float_bits(slope) &&
                                   float_bits(got_intercept) == float_bits(intercept),
                               [&] {
                                   return "range " + std::to_string(range) + ", maximum " + std::to_string(max) +
                                          ": the converter's slope and intercept differ from the formula's";
                               });
                if (k == 0 && range % 1024 == 0) conv.take_output();  // the report lines
            }
    });
}

TEST(ExtendedTest, SlopeAndInterceptOfEveryRangeFollowTheFormula) {
    if (kHardwareExtended) {
        slope_sweep<paired_ops>();
    } else {
        std::printf("[   NOTE   ] long double is not the x87 format: the formulas in the software type alone\n");
        slope_sweep<domain::soft_ops>();
    }
}

TEST(ExtendedTest, GrayLevelsMatchTheX87Unit) {
    REQUIRE_X87();
    constexpr int kScales = 4000;
    constexpr int kElevationsPerScale = 250;
    domain::splitmix rng{13};
    no_sink sink;
    sweep("gray levels", [&] {
        for (int k = 0; k < kScales; ++k) {
            float slope = 0, intercept = 0;
            std::int16_t range = rng.int16();
            // Real DEMs have small ranges more often than large ones.
            if (k % 2 == 0) range = static_cast<std::int16_t>(range % 4000);
            if (range == 0) range = 1;
            domain::slope_formula<paired_ops>(range, rng.int16(), sink, slope, intercept);
            for (int n = 0; n < kElevationsPerScale; ++n)
                domain::gray_formula<paired_ops>(slope, intercept, rng.int16(), sink);
        }
    });
}

// Every cell of the converter's own stretches against the formulas, one
// rounding per operation in their order: every row up to 200 columns with
// every lead and lag, and seeded rows up to 1499. The formulas are worked in
// the x87 unit and the software type at once where long double is x87
// (they must agree), and in the software type alone elsewhere, whose results
// the digest ties to the x87 unit's.
template <class Ops>
void stretch_sweep() {
    constexpr int kFullRows = 200;
    constexpr int kSeededRows = 1000;
    domain::splitmix rng{17};
    no_sink_of<typename Ops::real> sink;
    stretch_probe probe;
    auto row = [&](int rows, int edge) {
        for (bool lead : {kLead, kLag}) {
            const std::vector<int> from = probe.sources(lead, rows, edge);
            for (int j = 1; j <= rows; ++j) {
                const std::int64_t want = lead ? domain::lead_formula<Ops>(rows, edge, j, sink)
                                               : domain::lag_formula<Ops>(rows, edge, j, sink);
                current->check(from[static_cast<std::size_t>(j)] == want, [&] {
                    return std::string(lead ? "lead" : "lag") + " stretch of R " + std::to_string(rows) + ", edge " +
                           std::to_string(edge) + ": cell " + std::to_string(j) + " takes " +
                           std::to_string(from[static_cast<std::size_t>(j)]) + ", the formula " + std::to_string(want);
                });
            }
        }
    };
    sweep("stretch cells of the converter", [&] {
        for (int rows = 1; rows <= kFullRows; ++rows)
            for (int edge = 1; edge <= rows; ++edge) row(rows, edge);
        for (int k = 0; k < kSeededRows; ++k) {
            const int rows = kFullRows + 1 + rng.below(domain::kMaxRow - kFullRows);
            row(rows, 1 + rng.below(rows));
        }
    });
}

TEST(ExtendedTest, EveryStretchCellOfTheConverterFollowsTheFormula) {
    if (kHardwareExtended) {
        stretch_sweep<paired_ops>();
    } else {
        std::printf("[   NOTE   ] long double is not the x87 format: the formulas in the software type alone\n");
        stretch_sweep<domain::soft_ops>();
    }
}

// ------------------------------------------------------------- the digest

struct x87_ops {
    using real = long double;
    static real from_int(std::int32_t v) { return v; }
    static real from_float(float f) { return f; }
    static float narrow(real r) { return static_cast<float>(r); }
    static std::int64_t trunc(real r) { return static_cast<std::int64_t>(r); }
    static void bits(real r, std::uint16_t& se, std::uint64_t& sig) {
        const fields f = of(r);
        se = f.se;
        sig = f.sig;
    }
};

TEST(ExtendedTest, DigestRecordedFromTheX87Unit) {
    REQUIRE_X87();
    const auto hardware = domain::digest<x87_ops>();
    std::printf("[ digest   ] x87 %016llx over %llu results\n", static_cast<unsigned long long>(hardware.h),
                static_cast<unsigned long long>(hardware.operations));
    EXPECT_EQ(hardware.h, domain::kRecordedDigest);
}

TEST(ExtendedTest, DigestOfTheSoftwareType) {
    EXPECT_EQ(domain::digest<domain::soft_ops>().h, domain::kRecordedDigest);
}

}  // namespace
