// One key press as bytes: how many of the bytes a terminal sent belong to the
// first key, and whether the key wait must wait for more of it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/key_sequence.h"

namespace {

// One row of the table. `bytes` is all the input handed over, so `length` is smaller than its size
// when a later key follows, as with the 4 bytes of "\x1b[Aq" and a length of 3. `complete` is
// false where a further byte could still belong to the key.
struct key_case {
    const char* what;
    std::string bytes;
    std::size_t length;  // bytes of the first key
    bool complete;
};

TEST(KeySequence, TakesOneWholeKey) {
    const std::vector<key_case> cases = {
        {"a letter", "q", 1, true},
        {"a letter, then the next key", "qr", 1, true},
        {"the Escape key, or the start of a sequence", "\x1b", 1, false},
        {"an arrow", "\x1b[A", 3, true},
        {"an arrow, then a letter typed after it", "\x1b[Aq", 3, true},
        {"an arrow cut after its bracket", "\x1b[", 2, false},
        {"Ctrl and an arrow", "\x1b[1;5A", 6, true},
        {"a function key with a number", "\x1b[15~", 5, true},
        {"a function key cut before its final byte", "\x1b[15", 4, false},
        {"F1 as SS3", "\x1bOP", 3, true},
        {"F1 on the Linux console", "\x1b[[A", 4, true},
        {"Alt and a letter", "\x1bx", 2, true},
        {"Alt and an arrow", "\x1b\x1b[A", 4, true},
        {"two Escape presses and a third", "\x1b\x1b\x1b", 2, true},
        {"Alt and a two-byte character", "\x1b\xc3\xa9", 3, true},
        {"a two-byte character", "\xc3\xa9", 2, true},
        {"a three-byte character, then a letter", "\xe6\x97\xa5q", 3, true},
        {"a four-byte character", "\xf0\x9f\x98\x80", 4, true},
        {"a lead byte alone", "\xe6\x97", 2, false},
        {"a lead byte, then a byte that cannot continue it", "\xc3q", 1, true},
        {"a stray continuation byte", "\xa9\xa9", 1, true},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected answer, so a key_length that leaves its third
        // argument untouched fails the check below.
        bool complete = !c.complete;
        // Plain char may be signed: read as unsigned, the lead byte 0xC3 is 195 and not -61.
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // This call also sets `complete`, so it has to come before the check of that flag.
        EXPECT_EQ(key_sequence::key_length(bytes, c.bytes.size(), complete), c.length);
        EXPECT_EQ(complete, c.complete);
    }
}

}  // namespace
