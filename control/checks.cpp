// Checks that both pipelines make between their steps: counts that the grids
// can hold, the rewind between the two passes, and an image fully written.
// Each ends the run early when its check fails.
#include "orvelan.h"

// An image 0 pixels wide or high is no image any reader opens: a file that
// gives no profiles, or profiles without an elevation, is most likely not a
// DEM at all (a text file, an empty file), and the run says so.
void orvelan::Check_Profile_Count(const char* file_name, std::int16_t count) {
    if (count > 0) return;
    if (count == 0) {
        Halt(messages::no_profiles(file_name));
        return;
    }
    Halt(messages::negative_profile_count(file_name, count));
}

void orvelan::Check_Longest_Profile(const char* file_name, std::int16_t longest) {
    if (longest > 0 && longest <= limits::kMaxSamples) return;
    if (longest <= 0) {
        Halt(messages::no_elevations(file_name));
        return;
    }
    Halt(messages::longest_too_long(file_name, longest, limits::kMaxSamples));
}

// The second pass goes over the same open file from its start: a name can
// meanwhile name another file, and a file rewritten in place shows in its
// size or its time of last change.
void orvelan::Reopen(file::in_file& somefile, const char* file_name) {
    switch (somefile.rewind()) {
    case file::in_file::rewind_result::same:
        return;
    case file::in_file::rewind_result::changed:
        Halt(messages::input_changed(file_name));
        return;
    case file::in_file::rewind_result::unknown:
        Halt(messages::cannot_reopen(file_name, somefile.why()));
        return;
    }
}

// A stitch drops each half's first row: a first file of one row leaves an
// image of none.
void orvelan::Check_Stitch_Height(const char* file_name, std::int16_t height) {
    if (height > 0) return;
    Halt(messages::single_row_stitch(file_name));
}

// The image is discarded before the line is made, so that the line can say
// what the discard left; Halt then finds nothing more to discard.
void orvelan::Finish_Image() {
    if (outfile1.flush()) return;
    outfile1.discard();
    Halt(messages::image_not_written(outfileBuffer, outfile1.why(), outfile1.left_behind()));
}
