// The fast way through the integers of a DEM: a token of blanks and digits
// read straight from the input's buffer, and a reader for runs of them.
#ifndef ORVELAN_DEM_INTEGER_SCAN_H
#define ORVELAN_DEM_INTEGER_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dem/chars.h"
// The reader below falls back on the converter's own token reader.
#include "orvelan.h"

namespace integer_scan {

using chars::is_blank;
using chars::is_digit;
using chars::is_sign;

// Reads one integer token that starts at or after `p`, when it is an optional
// sign and digits ended by whitespace or by a sign (the next number of a full
// field) within the number-token limit, and the buffer holds all of it; `p`
// and `end` come from the input's window.
// Returns the position after what the token reader consumes, or null when the
// token needs the general reader (then nothing is consumed).
inline const unsigned char* scan(const unsigned char* p, const unsigned char* end,
                                 std::int16_t& result) {
    // The input's buffer ends in a zero byte, which stops the blank loop.
    while (is_blank(*p)) ++p;
    if (end - p <= limits::kNumberToken) return nullptr;
    const unsigned char* digits = p;
    bool negative = false;
    if (is_sign(*digits)) {
        negative = *digits == '-';
        ++digits;
    }
    // Elevations have a few digits: up to seven are taken one after another
    // with no count to keep; more (a long or cut token) take the general way.
    std::uint32_t value = 0;
    const unsigned char* q = digits;
    auto take_digit = [&]() {
        const unsigned d = static_cast<unsigned>(*q) - '0';
        if (d > 9) return false;
        value = value * 10u + d;
        ++q;
        return true;
    };
    if (take_digit() && take_digit() && take_digit() && take_digit() && take_digit() &&
        take_digit() && take_digit() && is_digit(*q))
        return nullptr;
    const unsigned char* next;
    if (is_blank(*q)) {
        next = q + 1;
    } else if (q > digits && is_sign(*q)) {
        next = q;  // the sign stays to begin the next number
    } else {
        return nullptr;
    }
    if (negative) value = 0u - value;
    result = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
    return next;
}

// Eight bytes at once, for passing over long runs of elevations. A word holds
// p[0] in its lowest byte; a mask has bit 7 set in each byte that passes.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Bytes from `lo` to `hi` (both below 0x80): adding to the low seven bits
// cannot carry into the next byte, and bytes of 0x80 and above never pass.
inline std::uint64_t bytes_between(std::uint64_t word, unsigned lo, unsigned hi) {
    const std::uint64_t low7 = word & ~kHighBits;
    const std::uint64_t at_least_lo = low7 + kOnes * (0x80u - lo);
    const std::uint64_t above_hi = low7 + kOnes * (0x80u - hi - 1);
    return at_least_lo & ~above_hi & ~word & kHighBits;
}

// Passes over up to `count` integer tokens from `p`, a word at a time, and
// lowers `count` by the number passed. Entry condition: `p` is a token
// boundary, that is the byte before it is whitespace or `p` is where the
// token reader would start its next read. It stops short
// wherever a token could read differently from a plain run of characters
// ended by whitespace: a sign right after a digit (full fields run
// together), and any word without whitespace, which is where a token of 22
// or more characters would be. Returns the position after the whitespace
// that ends the last token passed; the bytes up to it are whitespace-ended
// tokens exactly as the token reader would take them one by one.
inline const unsigned char* pass_run(const unsigned char* p, const unsigned char* end, int& count) {
    const unsigned char* done = p;
    std::uint64_t blank_before = kHighBits & 0xFF;  // p is a token boundary
    std::uint64_t digit_before = 0;
    int open = 0;  // a token begun in an earlier word and not ended yet
    while (count > 0 && end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t blank = bytes_between(word, 0x09, 0x0D) | bytes_between(word, 0x20, 0x20);
        if (!blank) break;
        const std::uint64_t digit = bytes_between(word, '0', '9');
        const std::uint64_t prev_blank = (blank << 8) | blank_before;
        const std::uint64_t prev_digit = (digit << 8) | digit_before;
        // Anything but a digit or whitespace after a digit (a sign, above
        // all) is left to the token reader.
        if (~blank & ~digit & prev_digit & kHighBits) break;
        // Token starts: a non-blank byte after a blank. There is at most one
        // bit per byte, so multiplying the byte-wise ones by kOnes sums them
        // into the top byte without a carry; a popcount builtin would be a
        // library call on baseline x86-64.
        const std::uint64_t starts = ~blank & prev_blank & kHighBits;
        const int begun = static_cast<int>(((starts >> 7) * kOnes) >> 56);
        const int still_open = (blank >> 63) ? 0 : 1;
        const int ended = open + begun - still_open;
        if (ended > count) break;
        count -= ended;
        const int last_blank = (63 - __builtin_clzll(blank)) >> 3;
        done = p + last_blank + 1;
        open = still_open;
        blank_before = (blank >> 56) & 0x80;
        digit_before = (digit >> 56) & 0x80;
        p += 8;
    }
    return done;
}

// Reads integers one after another exactly as repeated next_integer calls
// would, keeping the buffer position in hand between them. Nothing else may
// read the stream while a reader is alive.
class reader {
public:
    reader(orvelan& converter, file::in_file& in) : converter_(converter), in_(in) { load(); }
    ~reader() { sync(); }
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    std::int16_t next() {
        std::int16_t value;
        if (const unsigned char* after = scan(p_, end_, value)) {
            p_ = after;
            return value;
        }
        sync();
        value = converter_.next_integer(in_);
        load();
        return value;
    }
    // Passes over `count` integers, as many next() calls would: a word at a
    // time where that reads the same, one token at a time where it may not.
    void pass_many(int count) {
        while (count > 0 && !at_end()) {
            p_ = pass_run(p_, end_, count);
            if (count > 0) {
                next();
                --count;
            }
        }
    }
    // True once the file is known to have ended: every further token is 0.
    bool at_end() {
        if (p_ != end_) return false;
        sync();
        return in_.at_end();
    }

private:
    void load() {
        std::size_t avail;
        start_ = p_ = in_.window(avail);
        end_ = p_ + avail;
    }
    void sync() {
        in_.skip(static_cast<std::size_t>(p_ - start_));
        start_ = p_;
    }

    orvelan& converter_;
    file::in_file& in_;
    const unsigned char* start_;
    const unsigned char* p_;
    const unsigned char* end_;
};

}  // namespace integer_scan

#endif
