// Checks that both pipelines make between their steps: counts that the grids
// can hold, the reopen between the two passes, and an image fully written.
#include "orvelan.h"

bool orvelan::Profile_Count_Usable(const char* file_name, std::int16_t count) {
    if (count >= 0) return true;
    Halt("%s gives a profile count of %i; no image can be that wide.", file_name, count);
    return false;
}

bool orvelan::Longest_Profile_Fits(const char* file_name, std::int16_t longest) {
    if (longest <= limits::kMaxSamples) return true;
    Halt("The longest profile of %s holds %i elevations; a profile may hold at most %i.",
         file_name, longest, limits::kMaxSamples);
    return false;
}

bool orvelan::Reopen(file::in_file& somefile, const char* file_name) {
    somefile.close();
    somefile.open(file_name);
    if (!somefile.fail()) return true;
    Halt("Cannot open %s again for the second pass over its profiles.", file_name);
    return false;
}

bool orvelan::Make_Grid(unsigned char**& slot, int table_entries, bool row_per_profile,
                        std::int16_t count, std::int16_t length) {
    slot = New_Table(table_entries);
    bool made = slot && (row_per_profile ? allocate(slot, count, length)
                                         : allocate2(slot, count, length));
    if (!made) Halt("Not enough memory for the image grids.");
    return made;
}

bool orvelan::Make_Import_Grids() {
    return Make_Grid(raw_array, rows + 1, true, rows, limits::kRowBytes) &&
           Make_Grid(processed_array, limits::kTableRows, false, limits::kRowBytes, rows);
}

bool orvelan::Image_Written() {
    if (outfile1.flush()) return true;
    Halt("Cannot write the image to %s.", outfileBuffer);
    return false;
}
