// The fast way through the integers of a DEM: a token of blanks and digits
// read straight from the input's buffer, and a reader for runs of them that
// takes blocks of eight short fields at once.
#ifndef ORVELAN_DEM_INTEGER_SCAN_H
#define ORVELAN_DEM_INTEGER_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dem/chars.h"
#include "dem/field_block.h"
// The reader below falls back on the converter's own token reader.
#include "orvelan.h"

namespace integer_scan {

using chars::is_blank;
using chars::is_digit;
using chars::is_sign;

// Reads one integer token that starts at or after `p`, when it is an optional
// sign and up to seven digits ended by whitespace or by a sign (the next
// number of a full field); `p` and `end` come from the input's window. Every
// byte is read only after the one before it was a blank, a sign or a digit,
// so the zero byte that follows the window stops the scan: a token that the
// window cuts short ends at that byte, which is neither whitespace nor a
// sign, and goes to the general reader.
// Returns the position after what the token reader consumes, or null when the
// token needs the general reader (then nothing is consumed).
inline const unsigned char* scan(const unsigned char* p, const unsigned char* end,
                                 std::int16_t& result) {
    // Records end in runs of blanks up to their 1024th byte: eight blanks
    // at a time while eight bytes are left, then one at a time. The input's
    // buffer ends in a zero byte, which stops the byte loop.
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
    for (std::uint64_t word; end - p >= 8; p += 8) {
        std::memcpy(&word, p, sizeof word);
        if (word != kEightBlanks) break;
    }
    while (is_blank(*p)) ++p;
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
    // Takes the next eight integers when the bytes ahead are a block of
    // eight short fields (dem/field_block.h) and returns where the block
    // starts, for field_block::digit_index; null, with nothing taken,
    // otherwise.
    const unsigned char* take_block() {
        if (end_ - p_ < field_block::kBytes || !field_block::is_block(p_)) return nullptr;
        const unsigned char* block = p_;
        p_ += field_block::kBytes;
        return block;
    }
    // Passes over `count` integers, as many next() calls would: eight at a
    // time over blocks of short fields, one at a time elsewhere. A token
    // taken alone ends one byte past its field, where the next block of an
    // I6 profile begins, so blocks resume after a record end or a sign.
    void pass_many(int count) {
        while (count > 0 && !at_end()) {
            if (count >= field_block::kFields && take_block()) {
                count -= field_block::kFields;
            } else {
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
