// How a byte of a DEM becomes a number: one cursor over the input's buffer
// that every integer, real, token and block of eight elevations is read by.
#ifndef ORVELAN_DEM_CURSOR_H
#define ORVELAN_DEM_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dem/chars.h"
#include "dem/field_block.h"
#include "io/file.h"

namespace dem_text {

// The kinds of token: they differ in their length limit, in whether a sign
// after a digit starts the next token, and in reading D as E.
enum class token_kind { integer, real, string };

// The cursor stands in the bytes that the input has buffered (its window)
// and reads from there; the stream learns how far it went when the cursor
// syncs, at the slow path and when the cursor goes. Nothing else may read
// the stream while a cursor is alive.
//
// Reading a number, in order:
//  1. The fast scans (integer, fixed-form real, real, block) take a number
//     where it stands whole in the window in the form DEMs write it. The
//     window is followed by a zero byte, which is neither whitespace, digit,
//     sign nor letter, so a scan that reaches the window's end stops there
//     without counting bytes, fails and consumes nothing; the fixed-form
//     scan, which reads its bytes at fixed places, looks only where they all
//     stand in the window.
//  2. Otherwise the token reader (tokens.cpp) takes the token by the general
//     rules, byte by byte from the stream, which refills at the window's end.
//  3. The token's text becomes a value by the atol and atof rules.
// Every path gives the same value and leaves the stream at the same place.
class cursor {
public:
    explicit cursor(file::in_file& in) : in_(in) { load(); }
    ~cursor() { sync(); }
    cursor(const cursor&) = delete;
    cursor& operator=(const cursor&) = delete;

    std::int16_t next_integer() {
        std::int16_t value;
        return scan_integer(value) ? value : integer_token();
    }
    double next_float() {
        double value;
        return scan_fixed_real(value) || scan_real(value) ? value : real_token();
    }
    // The first character of a string token (at most 52 characters).
    char next_string();

    // Takes the next eight integers when the bytes ahead are a block of
    // eight short fields (dem/field_block.h) and returns where the block
    // starts, for field_block::digit_index; null, with nothing taken,
    // otherwise.
    //
    // Blocks, with the digit-indexed levels they are read by, save the most
    // of any path, more the larger the DEM, with the portable check as well
    // (doc/fast_paths.md). Without the guard on 48 bytes left, FieldBlocks.
    // NoLookPastTheEndOfAFullBuffer fails in the sanitizer build.
    const unsigned char* take_block() {
        if (end_ - p_ < field_block::kBytes || !field_block::is_block(p_)) return nullptr;
        const unsigned char* block = p_;
        p_ += field_block::kBytes;
        return block;
    }
    // Passes over `count` integers, as many next_integer calls would: eight
    // at a time over blocks of short fields, one at a time elsewhere. A token
    // taken alone ends one byte past its field, where the next block of an
    // I6 profile begins, so blocks resume after a record end or a sign.
    void pass_integers(int count) {
        while (count > 0 && !at_end()) {
            if (count >= field_block::kFields && take_block()) {
                count -= field_block::kFields;
            } else {
                next_integer();
                --count;
            }
        }
    }
    // True when the next token would begin at the end of the file, so that
    // it and every token after it read as 0. The whitespace before it is
    // passed over, as the token's read would, refilling as often as it
    // takes; a window that stays empty counts as the end.
    bool token_at_end() {
        for (;;) {
            p_ = skip_blanks(p_, end_);
            if (p_ != end_) return false;
            sync();
            in_.peek();
            if (in_.at_end()) return true;
            load();
            if (p_ == end_) return true;
        }
    }
    // True once the file is known to have ended: every further token is 0.
    bool at_end() {
        if (p_ != end_) return false;
        sync();
        return in_.at_end();
    }

    // Whitespace before a token. Records end in runs of blanks up to their
    // 1024th byte: eight blanks at a time while eight bytes are left, then
    // one at a time up to the zero byte at the window's end.
    //
    // It pays on the long runs of blanks that end each record, which large
    // DEMs have most of (doc/fast_paths.md).
    // Without its guard (eight bytes left), TokenReader.ABufferFullOfBlanks
    // fails in the sanitizer build. (Public, so that the test can run it on
    // a window of its own.)
    static const unsigned char* skip_blanks(const unsigned char* p, const unsigned char* end) {
        constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
        for (std::uint64_t word; end - p >= 8; p += 8) {
            std::memcpy(&word, p, sizeof word);
            if (word != kEightBlanks) break;
        }
        while (chars::is_blank(*p)) ++p;
        return p;
    }

    // The real scan of the one fixed form of profile headers, in tokens.cpp.
    // (Public, so that a test can see it take the reals it is for: a scan
    // that never takes one gives the same values through the real scan.)
    bool scan_fixed_real(double& value);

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

    // The integer scan: an optional sign and up to seven digits ended by
    // whitespace (consumed) or by a sign (the next number of a full field,
    // left in place). A longer run, a cut token or any other byte fails.
    //
    // It saves the token copy and atol of the general reader for the
    // elevations outside blocks and every header integer (doc/fast_paths.md).
    // FastIntegerPaths.ReadAsTheGeneralTokenReader fails when its digit
    // count or its end test is broken, TokenReader.CutsSplitsAndConverts
    // when a sign after a lone sign splits.
    bool scan_integer(std::int16_t& result) {
        const unsigned char* digits = skip_blanks(p_, end_);
        bool negative = false;
        if (chars::is_sign(*digits)) {
            negative = *digits == '-';
            ++digits;
        }
        // Elevations have a few digits: up to seven are taken one after
        // another with no count to keep. An eighth digit, like a letter or
        // the zero byte at the window's end, then fails the end test, and
        // the token takes the general way, which also cuts it at 22.
        std::uint32_t value = 0;
        const unsigned char* q = digits;
        auto take_digit = [&]() {
            const unsigned d = static_cast<unsigned>(*q) - '0';
            if (d > 9) return false;
            value = value * 10u + d;
            ++q;
            return true;
        };
        (void)(take_digit() && take_digit() && take_digit() && take_digit() && take_digit() &&
               take_digit() && take_digit());
        if (chars::is_blank(*q)) {
            p_ = q + 1;
        } else if (q > digits && chars::is_sign(*q)) {
            p_ = q;  // the sign stays to begin the next number
        } else {
            return false;
        }
        if (negative) value = 0u - value;
        result = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
        return true;
    }

    // The real scan, in tokens.cpp: a real in any form DEMs write.
    bool scan_real(double& value);

    // The general way (tokens.cpp): one token by the token rules, then its
    // text converted.
    template <token_kind Kind>
    void take_token(char* text, int limit);
    std::int16_t integer_token();
    double real_token();

    file::in_file& in_;
    const unsigned char* start_;  // where the stream's position stands
    const unsigned char* p_;      // the next byte to read
    const unsigned char* end_;    // the window's end, its zero byte
};

}  // namespace dem_text

#endif
