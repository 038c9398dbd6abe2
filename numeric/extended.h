// extended: a software binary floating-point value with a 64-bit significand,
// computed with integer arithmetic only, so that it gives the same bits everywhere.
#ifndef ORVELAN_NUMERIC_EXTENDED_H
#define ORVELAN_NUMERIC_EXTENDED_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "numeric/bits.h"
#include "numeric/float_rules.h"

// The value has the layout of an x87 register: a sign, a 15-bit exponent
// biased by 16383 and a 64-bit significand whose leading bit is explicit.
// Every +, -, * and / rounds its exact result once to 64 significant bits,
// to nearest, ties to even. Zeros are signed as in IEEE 754: x - x is +0, a
// product or quotient of mixed signs that is zero is -0.
//
// Domain: the gray scale and the stretches work with magnitudes from about
// 2^-90 to 2^25, far inside the exponent range. There are no subnormals,
// infinities or NaN; a result whose exponent leaves the range, a division by
// zero, a float operand that is not finite and a truncation of a magnitude
// of 2^63 or more abort the program.
class extended {
public:
    // Exponent field of x87: bias and the largest finite field value.
    static constexpr std::int32_t kBias = 16383;
    static constexpr std::int32_t kMaxField = 0x7FFE;

    extended() = default;

    explicit extended(std::int16_t v) : extended(static_cast<std::int32_t>(v)) {}
    explicit extended(std::int32_t v) {
        neg_ = v < 0;
        // The magnitude of INT32_MIN is computed without signed overflow.
        const std::uint64_t m = neg_ ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                                     : static_cast<std::uint64_t>(v);
        set_integer(m);
    }
    explicit extended(float f) {
        std::uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        neg_ = (b >> 31) != 0;
        const std::int32_t field = static_cast<std::int32_t>((b >> 23) & 0xFF);
        const std::uint64_t fraction = b & 0x7FFFFFu;
        check(field != 0xFF);  // infinity or NaN
        if (field == 0) {
            // Zero or a subnormal float: fraction × 2^-149, normalised.
            exp_ = kBias - 149 + 63;
            set_normalised(fraction);
            return;
        }
        // A float's 24-bit significand moves to the top of the 64 bits.
        sig_ = (fraction | (1u << 23)) << 40;
        exp_ = field - 127 + kBias;
    }

    // Builds a value from x87 fields; the significand must be normalised, or
    // zero with a zero exponent field.
    static extended from_fields(std::uint16_t sign_exponent, std::uint64_t significand) {
        extended r;
        r.neg_ = (sign_exponent >> 15) != 0;
        r.exp_ = sign_exponent & 0x7FFF;
        r.sig_ = significand;
        check(significand == 0 ? r.exp_ == 0 : (significand >> 63) != 0 && r.exp_ <= kMaxField);
        return r;
    }
    // Sign bit and biased exponent field, as the top 16 bits of an x87 value.
    std::uint16_t sign_exponent() const {
        return static_cast<std::uint16_t>((neg_ ? 0x8000u : 0u) | static_cast<std::uint32_t>(exp_));
    }
    std::uint64_t significand() const { return sig_; }

    extended operator-() const {
        extended r = *this;
        r.neg_ = !neg_;
        return r;
    }

    friend extended operator+(const extended& a, const extended& b) { return sum(a, b, b.neg_); }
    friend extended operator-(const extended& a, const extended& b) { return sum(a, b, !b.neg_); }

    friend extended operator*(const extended& a, const extended& b) {
        extended r;
        r.neg_ = a.neg_ != b.neg_;
        if (a.sig_ == 0 || b.sig_ == 0) return r;
        std::uint64_t hi = 0, lo = 0;
        multiply(a.sig_, b.sig_, hi, lo);
        // The product of two significands in [2^63, 2^64) is in [2^126, 2^128).
        std::int32_t e = a.exp_ + b.exp_ - kBias + 1;
        if ((hi >> 63) == 0) {
            hi = (hi << 1) | (lo >> 63);
            lo <<= 1;
            --e;
        }
        r.round(hi, lo >> 63 != 0, (lo << 1) != 0, e);
        return r;
    }

    friend extended operator/(const extended& a, const extended& b) {
        check(b.sig_ != 0);
        extended r;
        r.neg_ = a.neg_ != b.neg_;
        if (a.sig_ == 0) return r;
        // The dividend is a's significand times 2^63 or 2^64, whichever puts
        // the quotient in [2^63, 2^64); its high word stays below the divisor.
        std::int32_t e = a.exp_ - b.exp_ + kBias;
        std::uint64_t u1 = a.sig_, u0 = 0;
        if (a.sig_ >= b.sig_) {
            u0 = a.sig_ << 63;
            u1 = a.sig_ >> 1;
        } else {
            --e;
        }
        std::uint64_t rem = 0;
        const std::uint64_t q = divide(u1, u0, b.sig_, rem);
        // The quotient's tail is rem / divisor: half exactly when rem equals
        // divisor - rem.
        const std::uint64_t other = b.sig_ - rem;
        r.round(q, rem >= other, rem != other && rem != 0, e);
        return r;
    }

    // Nearest float, ties to even. The domain keeps every result a normal float.
    float to_float() const {
        std::uint32_t b = neg_ ? 0x80000000u : 0u;
        if (sig_ != 0) {
            // 24 significant bits are kept; 40 are rounded off.
            constexpr int kDropped = 40;
            constexpr std::uint64_t kHalf = std::uint64_t{1} << (kDropped - 1);
            const std::uint64_t tail = sig_ & ((std::uint64_t{1} << kDropped) - 1);
            std::uint64_t kept = sig_ >> kDropped;
            std::int32_t field = exp_ - kBias + 127;
            if (tail > kHalf || (tail == kHalf && (kept & 1) != 0)) ++kept;
            if (kept >> 24 != 0) {
                kept >>= 1;
                ++field;
            }
            check(field >= 1 && field <= 254);
            b |= (static_cast<std::uint32_t>(field) << 23) | (static_cast<std::uint32_t>(kept) & 0x7FFFFFu);
        }
        float f = 0;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }

    // The integer part, truncated toward zero.
    std::int64_t truncated() const {
        const std::int32_t power = exp_ - kBias;  // value = sig × 2^(power - 63)
        if (sig_ == 0 || power < 0) return 0;
        check(power < 63);
        const auto m = static_cast<std::int64_t>(sig_ >> (63 - power));
        return neg_ ? -m : m;
    }

private:
    // Aborts when a value leaves the domain described above.
    static void check(bool holds) {
        if (!holds) std::abort();
    }

    static int leading_zeros(std::uint64_t v) { return bits::leading_zeros64(v); }

    // Stores m × 2^(exp_ - kBias - 63) normalised; m = 0 gives a zero.
    void set_normalised(std::uint64_t m) {
        if (m == 0) {
            sig_ = 0;
            exp_ = 0;
            return;
        }
        const int shift = leading_zeros(m);
        sig_ = m << shift;
        exp_ -= shift;
        check(exp_ >= 1);
    }
    void set_integer(std::uint64_t m) {
        exp_ = kBias + 63;
        set_normalised(m);
    }

    // Full 128-bit product of two 64-bit values, from 32-bit halves.
    static void multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) {
        constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;
        // An elevation times a float slope: both significands have their low
        // 32 bits clear, and the product is that of the high halves alone.
        if (((a | b) & kLow32) == 0) {
            hi = (a >> 32) * (b >> 32);
            lo = 0;
            return;
        }
        const std::uint64_t a1 = a >> 32, a0 = a & kLow32;
        const std::uint64_t b1 = b >> 32, b0 = b & kLow32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        // The middle column: at most three 32-bit terms, no overflow.
        const std::uint64_t mid = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
        lo = (mid << 32) | (p00 & kLow32);
        hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    }

    // (u1·2^64 + u0) / v for a normalised v (top bit set) and u1 < v: the
    // quotient fits in 64 bits. Long division in base 2^32, two digits, each
    // estimated from the divisor's top half and corrected at most twice.
    static std::uint64_t divide(std::uint64_t u1, std::uint64_t u0, std::uint64_t v,
                                std::uint64_t& rem) {
        constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
        const std::uint64_t vn1 = v >> 32, vn0 = v & (kBase - 1);
        const std::uint64_t un1 = u0 >> 32, un0 = u0 & (kBase - 1);
        auto digit = [&](std::uint64_t top, std::uint64_t next) {
            std::uint64_t q = top / vn1;
            std::uint64_t rhat = top - q * vn1;
            while (q >= kBase || q * vn0 > ((rhat << 32) | next)) {
                --q;
                rhat += vn1;
                if (rhat >= kBase) break;
            }
            return q;
        };
        const std::uint64_t q1 = digit(u1, un1);
        // Wraps modulo 2^64 to the partial remainder, which is below v.
        const std::uint64_t un21 = (u1 << 32) + un1 - q1 * v;
        const std::uint64_t q0 = digit(un21, un0);
        rem = (un21 << 32) + un0 - q0 * v;
        return (q1 << 32) | q0;
    }

    // Rounds significand `hi` (top bit set) with the round bit and the sticky
    // bit below it, to nearest, ties to even, at exponent field `e`.
    void round(std::uint64_t hi, bool round_bit, bool sticky, std::int32_t e) {
        if (round_bit && (sticky || (hi & 1) != 0)) {
            ++hi;
            if (hi == 0) {  // all ones rounded up to 2^64
                hi = std::uint64_t{1} << 63;
                ++e;
            }
        }
        check(e >= 1 && e <= kMaxField);
        sig_ = hi;
        exp_ = e;
    }

    // a + (b with sign b_neg), the shared path of + and -.
    static extended sum(extended a, extended b, bool b_neg) {
        b.neg_ = b_neg;
        if (b.sig_ == 0) {
            // x + 0 is x; of two zeros the sum is -0 only when both are -0.
            if (a.sig_ == 0) a.neg_ = a.neg_ && b.neg_;
            return a;
        }
        if (a.sig_ == 0) return b;
        // a is made the larger magnitude.
        if (a.exp_ < b.exp_ || (a.exp_ == b.exp_ && a.sig_ < b.sig_)) {
            const extended t = a;
            a = b;
            b = t;
        }
        // Significands as 128-bit values (hi, lo); b's is shifted right by the
        // exponent gap, the bits past the 128 folded into a sticky bit at the bottom.
        const std::int32_t gap = a.exp_ - b.exp_;
        std::uint64_t bh = b.sig_, bl = 0;
        if (gap >= 128) {
            bh = 0;
            bl = 1;
        } else if (gap >= 64) {
            const int s = gap - 64;
            bl = s == 0 ? bh : (bh >> s) | ((bh << (64 - s)) != 0 ? 1 : 0);
            bh = 0;
        } else if (gap > 0) {
            bl = bh << (64 - gap);
            bh >>= gap;
        }
        std::uint64_t hi = a.sig_, lo = 0;
        std::int32_t e = a.exp_;
        extended r;
        r.neg_ = a.neg_;
        if (a.neg_ == b.neg_) {
            lo = bl;
            hi += bh;
            if (hi < bh) {
                // Carry out of the top: one right shift, the lost bit kept sticky.
                lo = (lo >> 1) | (lo & 1) | (hi << 63);
                hi = (hi >> 1) | (std::uint64_t{1} << 63);
                ++e;
            }
        } else {
            lo = 0 - bl;
            hi -= bh + (bl != 0 ? 1 : 0);
            if (hi == 0 && lo == 0) {
                r.neg_ = false;  // exact cancellation is +0 under round to nearest
                return r;
            }
            // Left shift to normalise. A shift of more than one happens only
            // for gaps of 0 or 1, where the difference is exact.
            if (hi == 0) {
                hi = lo;
                lo = 0;
                e -= 64;
            }
            const int shift = leading_zeros(hi);
            if (shift > 0) {
                hi = (hi << shift) | (lo >> (64 - shift));
                lo <<= shift;
                e -= shift;
            }
        }
        r.round(hi, lo >> 63 != 0, (lo << 1) != 0, e);
        return r;
    }

    std::uint64_t sig_ = 0;
    std::int32_t exp_ = 0;
    bool neg_ = false;
};

#endif
