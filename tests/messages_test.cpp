// The lines of standard error: each fault's words, and every name in them
// with its control bytes shown as '?'.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/messages.h"

namespace {

using namespace messages;

struct line_case {
    const char* title;
    fault what;
    std::string line;
};

// Names with an escape sequence, a bell, a tab, DEL and a UTF-8 letter: the
// bytes below 0x20 and 0x7F become '?', the rest stand.
const char kFirst[] = "a\x1b[2Jb\x07.dem";
const char kSecond[] = "c\td\x7f\xc3\xa9.dem";
const std::string kFirstShown = "a?[2Jb?.dem";
const std::string kSecondShown = "c?d?\xc3\xa9.dem";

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
        {"no profiles", no_profiles(kFirst), kFirstShown + " holds no profiles: is it a DEM file?"},
        {"negative count", negative_profile_count(kFirst, -1),
         kFirstShown + " gives a profile count of -1; no image can be that wide."},
        {"no elevations", no_elevations(kFirst),
         "The profiles of " + kFirstShown + " hold no elevations: is it a DEM file?"},
        {"longest profile", longest_too_long(kFirst, 1500, 1499),
         "The longest profile of " + kFirstShown + " holds 1500 elevations; a profile may hold at most 1499."},
        {"one profile", profile_too_long(kFirst, 7, 32767, 1499),
         "Profile 7 of " + kFirstShown + " holds 32767 elevations; a profile may hold at most 1499."},
        {"reopen", cannot_reopen(kFirst),
         "Cannot open " + kFirstShown + " again for the second pass over its profiles."},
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
        EXPECT_TRUE(c.what);
        EXPECT_EQ(std::string(line_of(c.what).text), c.line);
    }
    EXPECT_FALSE(fault());
}

// A name longer than a line is cut with the line, never past its buffer.
TEST(Messages, ANameLongerThanALineIsCut) {
    const std::string name(5000, '\x1b');
    const std::string line = line_of(no_profiles(name.c_str())).text;
    EXPECT_EQ(line, std::string(kLineBytes - 1, '?'));
}

}  // namespace
