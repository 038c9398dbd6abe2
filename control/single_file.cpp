// Mode 1: one DEM file into one TGA image, one column per profile, the first
// sample of every profile in the bottom row.
#include "orvelan.h"

// Every step that can end the run early is followed by the same test of
// `halted`; nothing after it runs once a step has said why it stopped.
void orvelan::Main_Body1() {
    OpenForInput(infile1, infileBuffer);
    if (halted) return;
    OpenForOutput(outfile1, outfileBuffer);
    if (halted) return;

    Common_Functions(infile1, rows);
    Check_Profile_Count(infileBuffer, rows);
    if (halted) return;
    Make_Import_Grids();
    if (halted) return;

    array_limit = FindMaxColumn(infile1, rows);
    Check_Longest_Profile(infileBuffer, array_limit);
    if (halted) return;
    // The header goes out as soon as the height is known.
    WriteHeaderData(outfile1, array_limit, rows);

    Reopen(infile1, infileBuffer);
    if (halted) return;
    More_Common_Functions(infile1, rows, array_limit);
    if (halted) return;
    de_allocate(raw_array);
    raw_array = nullptr;

    Make_Grid_Of_1501_Rows(mirror_array, rows);
    if (halted) return;
    reflect_array(processed_array, mirror_array, array_limit, rows);
    Write_to_File(outfile1, array_limit, rows, mirror_array);
    Finish_Image();
}
