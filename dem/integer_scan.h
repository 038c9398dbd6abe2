// The fast way through the integers of a DEM: a token of blanks and digits
// read straight from the input's buffer, and a reader for runs of them.
#ifndef ORVELAN_DEM_INTEGER_SCAN_H
#define ORVELAN_DEM_INTEGER_SCAN_H

#include <cstddef>
#include <cstdint>

#include "orvelan.h"

namespace integer_scan {

// Marks the six whitespace bytes of DEM text: one load per byte in the scans.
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

// Reads one integer token that starts at or after `p`, when it is an optional
// sign and digits ended by whitespace or by a sign (the next number of a full
// field) within the number-token limit, and the buffer holds all of it; `p`
// and `end` come from the input's window.
// Returns the position after what the token reader consumes, or null when the
// token needs the general reader (then nothing is consumed).
inline const unsigned char* scan(const unsigned char* p, const unsigned char* end,
                                 std::int16_t& result) {
    // The input's buffer ends in a zero byte, which stops both loops.
    while (is_blank(*p)) ++p;
    if (end - p <= limits::kNumberToken) return nullptr;
    const unsigned char* digits = p;
    bool negative = false;
    if (is_sign(*digits)) {
        negative = *digits == '-';
        ++digits;
    }
    // Unsigned arithmetic wraps modulo 2^32, which keeps the low 16 bits of
    // any digit string exact.
    std::uint32_t value = 0;
    const unsigned char* q = digits;
    const unsigned char* const limit = p + limits::kNumberToken;
    while (q < limit && is_digit(*q)) {
        value = value * 10u + static_cast<std::uint32_t>(*q - '0');
        ++q;
    }
    // Tokens that reach the length limit take the general way.
    if (q - p >= limits::kNumberToken) return nullptr;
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

// Passes over one integer token as scan does, without its value: the
// measuring pass skips the elevations of every profile but the last.
inline const unsigned char* skip(const unsigned char* p, const unsigned char* end) {
    while (is_blank(*p)) ++p;
    if (end - p <= limits::kNumberToken) return nullptr;
    const unsigned char* digits = p + (is_sign(*p) ? 1 : 0);
    const unsigned char* q = digits;
    const unsigned char* const limit = p + limits::kNumberToken;
    while (q < limit && is_digit(*q)) ++q;
    if (q - p >= limits::kNumberToken) return nullptr;
    if (is_blank(*q)) return q + 1;
    if (q > digits && is_sign(*q)) return q;
    return nullptr;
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
    // Passes over one integer, as next() would read it.
    void pass() {
        if (const unsigned char* after = skip(p_, end_)) {
            p_ = after;
            return;
        }
        sync();
        converter_.next_integer(in_);
        load();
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
