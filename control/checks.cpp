// Checks that both pipelines make between their steps: counts that the grids
// can hold, the reopen between the two passes, and an image fully written.
// Each ends the run early when its check fails.
#include "orvelan.h"

void orvelan::Check_Profile_Count(const char* file_name, std::int16_t count) {
    if (count >= 0) return;
    Halt("%s gives a profile count of %i; no image can be that wide.", file_name, count);
}

void orvelan::Check_Longest_Profile(const char* file_name, std::int16_t longest) {
    if (longest <= limits::kMaxSamples) return;
    Halt("The longest profile of %s holds %i elevations; a profile may hold at most %i.",
         file_name, longest, limits::kMaxSamples);
}

void orvelan::Reopen(file::in_file& somefile, const char* file_name) {
    somefile.close();
    somefile.open(file_name);
    if (!somefile.fail()) return;
    Halt("Cannot open %s again for the second pass over its profiles.", file_name);
}

void orvelan::Finish_Image() {
    if (outfile1.flush()) return;
    Halt("Cannot write the image to %s.", outfileBuffer);
}
