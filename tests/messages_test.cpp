// The lines of standard error: each fault's words, and every name in them
// with its control bytes shown as '?'.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/messages.h"

namespace {

using namespace messages;

// One fault and the full line expected for it. `title` only names the row when a check fails.
struct line_case {
    const char* title;
    fault what;
    std::string line;
};

// Names with an escape sequence, a bell, a tab, DEL and a UTF-8 letter: the
// bytes below 0x20 and 0x7F become '?', the rest stand.
const char kFirst[] = "a\x1b[2Jb\x07.dem";
// Both name arrays have static storage, so a fault built from them may be used throughout the loop
// whether it copies the name or keeps the pointer.
const char kSecond[] = "c\td\x7f\xc3\xa9.dem";
// ESC and the bell turn into one '?' each. The "[2J" behind ESC is printable and stays, because
// only the control byte is replaced. It is a std::string so that the table can join it to literals
// with +.
const std::string kFirstShown = "a?[2Jb?.dem";
// The tab and DEL are replaced; 0xC3 0xA9 is one UTF-8 letter and keeps both of its bytes.
const std::string kSecondShown = "c?d?\xc3\xa9.dem";

// Builds each fault through its own function and compares the whole line, so a change to the
// wording, the punctuation or the order of the arguments shows up here. Expected lines use the
// shown form of a name while the calls get the raw one; a line that let a raw name through would
// differ at its first control byte.
TEST(Messages, EachFaultsLineWithItsNamesMasked) {
    const std::vector<line_case> cases = {
        {"refused name", cannot_open(kFirst, reason::kDirectory),
         "Cannot open \"" + kFirstShown + "\": it is a directory."},
        {"file buffers", no_file_buffers(), "Not enough memory for the file buffers."},
        {"grids", no_grid_memory(), "Not enough memory for the image grids."},
        {"input ends at the mode", input_ended_at_mode(), "Input ended before a mode was chosen."},
        {"input ends at the input name", input_ended_at_input_name(),
         "Input ended before the name of the input DEM file was given."},
        {"input ends at the output name", input_ended_at_output_name(),
         "Input ended before the name of the output TGA file was given."},
        {"input ends after a refused input name", input_ended_at_input_name(kFirst, "No such file or directory"),
         "Input ended at the input file prompt; the last name given, \"" + kFirstShown +
             "\", could not be opened: No such file or directory."},
        {"input ends after an empty output name", input_ended_at_output_name("", "No such file or directory"),
         "Input ended at the output file prompt; the last name given, \"\", could not be opened: No such file or "
         "directory."},
        {"no profiles", no_profiles(kFirst), kFirstShown + " holds no profiles: is it a DEM file?"},
        {"negative count", negative_profile_count(kFirst, -1),
         kFirstShown + " gives a profile count of -1; no image can be that wide."},
        {"no elevations", no_elevations(kFirst),
         "The profiles of " + kFirstShown + " hold no elevations: is it a DEM file?"},
        {"longest profile", longest_too_long(kFirst, 1500, 1499),
         "The longest profile of " + kFirstShown + " holds 1500 elevations; a profile may hold at most 1499."},
        {"one profile", profile_too_long(kFirst, 7, 32767, 1499),
         "Profile 7 of " + kFirstShown + " holds 32767 elevations; a profile may hold at most 1499."},
        {"read", cannot_read(kFirst, "Input/output error"), "Cannot read " + kFirstShown + ": Input/output error."},
        {"rewind", cannot_reopen(kFirst, "Bad file descriptor"),
         "Cannot read " + kFirstShown + " again for the second pass over its profiles: Bad file descriptor."},
        {"changed", input_changed(kFirst),
         kFirstShown + " changed after the first pass over its profiles: the second pass would read another file."},
        {"single row", single_row_stitch(kFirst),
         kFirstShown + " has a single row of elevations, which a stitch drops: no rows are left to stitch."},
        {"second wider", second_file_wider(kSecond, 5, 4, kFirst),
         kSecondShown + " has 5 profiles, more than the 4 of " + kFirstShown + "; the second file may not be wider."},
        {"stitch too wide", stitch_too_wide(kFirst, kSecond, 1500, 1499),
         kFirstShown + " and " + kSecondShown + " together have 1500 profiles; a stitched image holds at most 1499."},
        {"image not written", image_not_written(kSecond, "No space left on device", reason::kLeftEmpty),
         "Cannot write the image to " + kSecondShown + ": No space left on device; it is left empty."},
        {"image not finished", image_not_finished(kSecond, "Input/output error", reason::kPartSent),
         "Cannot finish writing " + kSecondShown + ": Input/output error; its reader may have only part of it."},
        {"name removed", image_not_finished(kSecond, reason::kNameRemoved, reason::kNothingUnderName),
         "Cannot finish writing " + kSecondShown + ": its name was removed during the run; no image is under that name."},
        {"name taken", image_not_finished(kSecond, reason::kNameTaken, reason::kOtherFileKept),
         "Cannot finish writing " + kSecondShown + ": another file took its name during the run; that file is left as it is."},
        {"cut short", cut_short(kFirst, 3, 50), kFirstShown + " ends inside profile 3 of 50: the file is cut short."},
        // What stands in the file is the file's text: masked like a name.
        {"no first profile", no_first_profile(kFirst, kSecond),
         kFirstShown + " holds no profile where its header ends: \"" + kSecondShown +
             "\" stands where the first profile should be."},
        {"count out of its columns", count_out_of_columns(kFirst, 10, 5041),
         kFirstShown + " gives 5041 profiles in bytes 859 to 864 of its header but 10 by its fields: the header "
                       "is not in the standard columns."},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.title);
        // A fault that was built for a failure must convert to true, since that is how it is told
        // from a default-built one.
        EXPECT_TRUE(c.what);
        // The text is copied into a std::string within this expression, so the comparison is of
        // characters and a temporary returned by line_of is still alive.
        EXPECT_EQ(std::string(line_of(c.what).text), c.line);
    }
    // A default-built fault stands for no failure. Without this check, a conversion that gave true
    // for everything would satisfy the whole table.
    EXPECT_FALSE(fault());
}

// Runs mask_name on a buffer said to hold `capacity` bytes and returns the masked text, checking
// the terminator and the buffer's end on the way. The name is passed as a C string, so a NUL
// inside it would end it early.
std::string masked(const std::string& name, std::size_t capacity = kLineBytes) {
    // Eight bytes more than mask_name is told of, all set to 'X'. With a capacity of 5 it may
    // write to indexes 0 to 4, and index 5 must still be 'X' afterwards.
    std::vector<char> out(capacity + 8, 'X');
    // The result is the count of bytes before the terminating NUL, so it is at most capacity - 1.
    const std::size_t used = mask_name(name.c_str(), out.data(), capacity);
    EXPECT_EQ(out[used], '\0');
    EXPECT_EQ(out[capacity], 'X') << "past the buffer";
    return std::string(out.data(), used);
}

// C0, DEL and C1 as '?', C1 both as a Latin-1 byte and as a UTF-8 character;
// any other UTF-8 character whole, bytes of no valid character one by one.
TEST(Messages, NamesShowEveryControlAsAQuestionMark) {
    // Literals such as "\x7f" "b" and "\x9b" "2J" are split because a hex escape takes in every
    // hex digit after it: unsplit, "\x7fb" would be read as a single escape. In the results a
    // UTF-8 control of two bytes gives one '?', while in the overlong and cut rows each byte is
    // judged alone: 0xE6 stands and 0x97, inside 0x80 to 0x9F, becomes '?'.
    const struct {
        const char* title;
        std::string name;
        std::string shown;
    } cases[] = {
        {"C0 and DEL", "a\x01\x1b[2J\x1f\x7f" "b", "a??[2J??b"},
        {"Latin-1 C1 bytes", "\x80\x9b" "2J\x9f\xa0\xe9", "??2J?\xa0\xe9"},
        {"UTF-8 C1 characters", "\xc2\x80\xc2\x9b" "2J\xc2\x9f", "??2J?"},
        {"UTF-8 text stands", "\xc2\xa0\xc3\xa9\xe6\x97\xa5\xf0\x9f\x97\xbb", "\xc2\xa0\xc3\xa9\xe6\x97\xa5\xf0\x9f\x97\xbb"},
        {"an overlong C1 is no character", "\xc1\x9b\xe0\x82\x9b", "\xc1?\xe0??"},
        {"a cut character", "\xe6\x97", "\xe6?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(masked(c.name), c.shown);
    }
    // A character that no longer fits is left out whole.
    EXPECT_EQ(masked("ab\xe6\x97\xa5", 5), "ab");
    // Two letters, three bytes of the character and the NUL need exactly 6. With the capacity of 5
    // above, two of the three bytes would still have fitted, which would have left a broken
    // character at the end.
    EXPECT_EQ(masked("ab\xe6\x97\xa5", 6), "ab\xe6\x97\xa5");
}

// A name longer than a line is cut with the line, never past its buffer.
TEST(Messages, ANameLongerThanALineIsCut) {
    // Control bytes throughout, so the cut is tested on text that also has to be masked.
    const std::string name(5000, '\x1b');
    // The line of no_profiles begins with the name, so a name this long leaves no room for the
    // words after it.
    const std::string line = line_of(no_profiles(name.c_str())).text;
    // kLineBytes counts the terminating NUL, hence one '?' fewer.
    EXPECT_EQ(line, std::string(kLineBytes - 1, '?'));
}

}  // namespace
