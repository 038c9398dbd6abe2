// Mode 2: two DEM files side by side in one TGA image, each repaired first
// (its first row dropped, its rows stretched over their void ends).
#include <cstring>

#include "orvelan.h"
#include "io/console.h"

namespace {

void processing_line() {
    console::end_line();
    console::write_text("Processing....");
    console::end_line();
    console::end_line();
}

}  // namespace

void orvelan::Main_Body2() {
    std::int16_t lead_index;
    std::int16_t lag_index;
    std::int16_t scratch1;

    // Drops the grid's first row, then stretches each remaining row over its
    // void ends; both counts come from the row before either stretch.
    auto repair = [&](unsigned char** grid, std::int16_t width, std::int16_t& height) {
        Chop_First_Row(grid, width, height);
        for (int i = 1; i <= height; ++i) {
            const auto row = static_cast<std::int16_t>(i);
            lead_index = Find_Lead_Index(grid, row, width);
            lag_index = Find_Lag_Index(grid, row, width, lead_index);
            if (lead_index > 0) Stretch_Lead_End(grid, width, lead_index, row);
            if (lag_index > 0) Stretch_Lag_End(grid, width, lag_index, row);
        }
    };

    // One file's two passes: measure, check, rewind, import and rotate into
    // the processed grid.
    auto import_profiles = [&](file::in_file& in, const char* file_name, std::int16_t count,
                               std::int16_t& longest) {
        processing_line();
        longest = FindMaxColumn(in, count);
        if (Stopped()) return;
        Check_Longest_Profile(file_name, longest);
        if (Stopped()) return;
        Fit_Processed_Grid_Pages(longest);
        Reopen(in, file_name);
        if (Stopped()) return;
        More_Common_Functions(in, count, longest);
    };

    OpenForInput(infile1, infileBuffer);
    if (Stopped()) return;
    OpenForInput(infile2, infileBuffer2);
    if (Stopped()) return;
    OpenForOutput(outfile1, outfileBuffer);
    if (Stopped()) return;

    // The first file, the left half.
    Common_Functions(infile1, rows);
    if (Stopped()) return;
    Check_Profile_Count(infileBuffer, rows);
    if (Stopped()) return;
    raw_space_for_stitch = true;
    Make_Import_Grids();
    if (Stopped()) return;
    import_profiles(infile1, infileBuffer, rows, array_limit);
    if (Stopped()) return;
    Make_Stitch_Image_Grid(mirror_array, rows, array_limit);
    if (Stopped()) return;
    reflect_array(processed_array, mirror_array, array_limit, rows);
    repair(mirror_array, rows, array_limit);
    Check_Stitch_Height(infileBuffer, array_limit);
    if (Stopped()) return;
    console::write_text("rows is: ");
    console::write_int(rows);
    console::end_line();

    // The second file, the right half, through the same raw and processed
    // grids, which were sized for the first.
    Common_Functions(infile2, rows2);
    if (Stopped()) return;
    Check_Profile_Count(infileBuffer2, rows2);
    if (Stopped()) return;
    if (rows2 > rows) {
        Halt(messages::second_file_wider(infileBuffer2, rows2, rows, infileBuffer));
        return;
    }
    const int stitched_width = rows + rows2;
    if (stitched_width > limits::kMaxSamples) {
        Halt(messages::stitch_too_wide(infileBuffer, infileBuffer2, stitched_width, limits::kMaxSamples));
        return;
    }
    import_profiles(infile2, infileBuffer2, rows2, array_limit2);
    if (Stopped()) return;
    de_allocate(raw_array);
    raw_array = nullptr;
    Make_Stitch_Image_Grid(mirror_array2, rows2, array_limit2);
    if (Stopped()) return;
    reflect_array(processed_array, mirror_array2, array_limit2, rows2);
    repair(mirror_array2, rows2, array_limit2);

    // Side by side, row by row: columns 1 to rows from the first grid, then
    // rows + 1 to rows + rows2 from the second, each run copied whole (every
    // row is an array of its own). The stitched grid has the raw grid's
    // shape: rows of 1500 cells, here 1501 of them, and takes the raw grid's
    // space. Only the rows of the image are written: the rows that the
    // second file does not reach start void, and its half of them stays so.
    Make_Grid_Of_1500_Byte_Rows(combined_array, limits::kRowBytes, kNoVoidRows);
    if (Stopped()) return;
    Void_Rows(combined_array, array_limit2 + 1, array_limit);
    for (int i = 1; i <= array_limit; ++i)
        std::memcpy(combined_array[i] + 1, mirror_array[i] + 1, static_cast<std::size_t>(rows));
    scratch1 = static_cast<std::int16_t>(stitched_width);
    for (int i = 1; i <= array_limit2 && i <= array_limit; ++i)
        std::memcpy(combined_array[i] + rows + 1, mirror_array2[i] + 1, static_cast<std::size_t>(rows2));

    WriteHeaderData(outfile1, array_limit, scratch1);
    Write_to_File(outfile1, array_limit, scratch1, combined_array);
    Finish_Image();
}
