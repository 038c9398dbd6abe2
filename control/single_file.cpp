// Mode 1: one DEM file into one TGA image, one column per profile, the first
// sample of every profile in the bottom row.
#include "orvelan.h"

void orvelan::Main_Body1() {
    OpenForInput(infile1, infileBuffer);
    if (halted) return;
    OpenForOutput(outfile1, outfileBuffer);
    if (halted) return;

    Common_Functions(infile1, rows);
    if (!Profile_Count_Usable(infileBuffer, rows) || !Make_Import_Grids()) return;

    array_limit = FindMaxColumn(infile1, rows);
    if (!Longest_Profile_Fits(infileBuffer, array_limit)) return;
    // The header goes out as soon as the height is known.
    WriteHeaderData(outfile1, array_limit, rows);

    if (!Reopen(infile1, infileBuffer)) return;
    More_Common_Functions(infile1, rows, array_limit);
    if (halted) return;
    de_allocate(raw_array);
    raw_array = nullptr;

    if (!Make_Grid(mirror_array, limits::kTableRows, false, limits::kRowBytes, rows)) return;
    reflect_array(processed_array, mirror_array, array_limit, rows);
    Write_to_File(outfile1, array_limit, rows, mirror_array);
    Image_Written();
}
