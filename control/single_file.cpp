// Mode 1: one DEM file into one TGA image, one column per profile, the first
// sample of every profile in the bottom row.
#include "orvelan.h"

// Every step that can end the run early is followed by Stopped(), which also
// ends it for a step of dem/ or grid/ that recorded a fault; nothing after it
// runs once a step has said why it stopped.
void orvelan::Main_Body1() {
    OpenForInput(infile1, infileBuffer);
    if (Stopped()) return;
    OpenForOutput(outfile1, outfileBuffer);
    if (Stopped()) return;

    Common_Functions(infile1, rows);
    if (Stopped()) return;
    Check_Profile_Count(infileBuffer, rows);
    if (Stopped()) return;
    Make_Import_Grids();
    if (Stopped()) return;

    array_limit = FindMaxColumn(infile1, rows);
    if (Stopped()) return;
    Check_Longest_Profile(infileBuffer, array_limit);
    if (Stopped()) return;
    Fit_Processed_Grid_Pages(array_limit);
    // The colour map goes out as soon as the height is known, with zeros in
    // the header's place: the header itself reaches the file last, when the
    // destructor closes it.
    WriteHeaderData(outfile1, array_limit, rows);

    Reopen(infile1, infileBuffer);
    if (Stopped()) return;
    More_Common_Functions(infile1, rows, array_limit);
    if (Stopped()) return;
    de_allocate(raw_array);
    raw_array = nullptr;

    // The writer reads only cells that the reflection writes: no row need
    // start void.
    Make_Grid_Of_1501_Rows(mirror_array, rows, kNoVoidRows);
    if (Stopped()) return;
    reflect_array(processed_array, mirror_array, array_limit, rows);
    Write_to_File(outfile1, array_limit, rows, mirror_array);
    Finish_Image();
}
