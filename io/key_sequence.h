// One key press as a terminal sends it: a single byte, a UTF-8 character of
// up to four bytes, or an escape sequence (arrows, function keys, Home/End).
#ifndef ORVELAN_IO_KEY_SEQUENCE_H
#define ORVELAN_IO_KEY_SEQUENCE_H

#include <cstddef>

namespace key_sequence {

// The most bytes one key wait takes: terminals send no key longer than about
// a dozen bytes, so a longer run is cut there and taken as one key.
constexpr std::size_t kMaxKeyBytes = 32;

constexpr unsigned char kEscape = 0x1B;

// How many of `bytes` (`count` of them, at least one) belong to the first
// key, and whether that key is complete. An incomplete key is one whose
// bytes so far say that more follow: a lone ESC (which may be the Escape key
// itself, or the start of a sequence), a UTF-8 lead byte without all its
// continuation bytes, an escape sequence without its final byte. A byte that
// cannot continue the key ends it and is not counted.
//
// The grammar: ESC [ parameters (0x30-0x3F), intermediates (0x20-0x2F), one
// final byte (0x40-0x7E); ESC [ [ and one letter (the Linux console's F1 to
// F5); ESC O and one byte (F1 to F4, keypad keys); ESC and any other key
// (Alt held down), ESC ESC and a sequence included.
inline std::size_t key_length(const unsigned char* bytes, std::size_t count, bool& complete) {
    std::size_t at = 0;
    complete = false;
    // True when byte `at` exists; otherwise the key so far is incomplete.
    auto have = [&] { return at < count; };
    auto done = [&](std::size_t length) {
        complete = true;
        return length;
    };
    if (bytes[0] == kEscape) {
        at = 1;
        if (!have()) return at;
        if (bytes[at] == kEscape) {
            ++at;
            if (!have()) return at;
        }
        if (bytes[at] == '[') {
            ++at;
            if (!have()) return at;
            if (bytes[at] == '[') {
                ++at;
                return have() ? done(at + 1) : at;
            }
            while (bytes[at] >= 0x20 && bytes[at] <= 0x3F) {
                ++at;
                if (!have()) return at;
            }
            return done(bytes[at] >= 0x40 && bytes[at] <= 0x7E ? at + 1 : at);
        }
        if (bytes[at] == 'O') {
            ++at;
            return have() ? done(at + 1) : at;
        }
        if (bytes[at] == kEscape) return done(at);  // a third ESC is the next key
    }
    // A plain byte or a UTF-8 character, after an ESC or alone.
    const unsigned char lead = bytes[at];
    const std::size_t continuation = lead >= 0xF0 && lead <= 0xF7 ? 3
                                     : lead >= 0xE0 && lead <= 0xEF ? 2
                                     : lead >= 0xC0 && lead <= 0xDF ? 1
                                                                    : 0;
    ++at;
    for (std::size_t k = 0; k < continuation; ++k) {
        if (!have()) return at;
        if ((bytes[at] & 0xC0) != 0x80) return done(at);
        ++at;
    }
    return done(at);
}

}  // namespace key_sequence

#endif
