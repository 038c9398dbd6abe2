// The header pass over record A: quad name, unit codes, corners, elevation
// range, the gray scale and the profile count, and its silent twin.
#include <cstring>

#include "dem/chars.h"
#include "dem/numbers.h"
#include "orvelan.h"
#include "io/console.h"
#include "numeric/extended.h"

namespace {

using chars::is_blank;

// Record A's items 2 and 3: the DEM level, elevation pattern, reference
// system and zone codes, then the 15 projection parameters.
constexpr int kCodesAndProjection = 4 + 15;
// The integer tokens of items 2 to 6: those 19, the two unit codes and the
// number of sides of the coverage polygon.
constexpr int kIntegerTokensBeforeCorners = kCodesAndProjection + 3;
// The real tokens of items 7 to 10: four corners (x, y), the minimum and
// maximum elevation and the counterclockwise angle.
constexpr int kRealTokensAfterSides = 4 * 2 + 3;

// Item 14 of record A: the bytes after the profile count, skipped as bytes.
constexpr int kBytesAfterProfileCount = 27;
// Where item 14 leaves the stream when record A keeps its standard columns.
constexpr std::uint64_t kEndOfStandardItems = 892;
// Record A is 1024 bytes in the standard blocking; some writers start the
// first profile right after byte 892, others after a 917-byte record A.
constexpr std::uint64_t kStandardRecordA = 1024;
constexpr std::uint64_t kFirstProfileOffsets[] = {kStandardRecordA, 892, 917};

}  // namespace

void orvelan::Common_Functions(file::in_file& somefile, std::int16_t& rows) {
    Get_Namefield(somefile);
    Discard_Nineteen(somefile);
    Write_Statistics(somefile, elevrange, maxelev);
    Calculate_Slope(elevrange, colormap_slope, colormap_intercept, maxelev);
    Find_rows(somefile, rows);
}

void orvelan::Get_Namefield(file::in_file& infile1) {
    for (int i = 0; i < limits::kNameField; ++i) {
        temp_character = static_cast<char>(infile1.get());
        name[i] = temp_character;
        name[i + 1] = '\0';
    }
    // The trim starts one short of the last character and stops short of the
    // first: a field ending "X  Y" shows as "X", one ending in a single blank
    // keeps it, and a field of blanks shows as one blank.
    int length = static_cast<int>(std::strlen(name));
    for (int i = length - 2; i >= 1; --i) {
        if (!is_blank(static_cast<unsigned char>(name[i]))) break;
        name[i] = '\0';
    }
    // The field is the file's text, not the program's: it must not reach a
    // terminal as control sequences.
    console::write_text("\nQuad name field: ");
    console::write_untrusted(name);
    console::end_line();
}

void orvelan::Discard_Nineteen(file::in_file& infile1) {
    // The projection parameters are reals, but each fits one integer token.
    for (int k = 1; k <= kCodesAndProjection; ++k) tempInteger = next_integer(infile1);
}

void orvelan::Write_Statistics(file::in_file& infile1, std::int16_t& elevrange,
                               std::int16_t& maxelev) {
    console::print("\nUnits code (ground planametric coordinates): %i\n", next_integer(infile1));
    console::print("Units code (elevation coordinates): %i\n\n", next_integer(infile1));
    tempInteger = next_integer(infile1);  // sides of the coverage polygon
    console::print("Ground coordinates of 4 corners of DEM: (in arc-seconds) \n");
    for (int corner = 1; corner <= 4; ++corner) {
        double x = next_float(infile1);
        double y = next_float(infile1);
        console::print("  %.4f  %.4f\n", y, x);
    }
    double low = next_float(infile1);
    double high = next_float(infile1);
    std::int16_t minelev = numbers::low16_of_truncated(low);
    maxelev = numbers::low16_of_truncated(high);
    console::print("\nMinimum elevation: %i\n", minelev);
    console::print("Maximum elevation: %i\n", maxelev);
    // The range is a 16-bit count like the elevations it spans: a header
    // whose range exceeds 32767 wraps to a negative range and slope.
    elevrange = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(maxelev) -
                                   static_cast<std::uint16_t>(minelev)));
    console::print("Elevation range: %i\n", elevrange);
}

void orvelan::Calculate_Slope(std::int16_t elevrange, float& colormap_slope,
                              float& colormap_intercept, std::int16_t maxelev) {
    const extended top(static_cast<float>(limits::kTopGray));
    if (elevrange == 0) {
        // A flat header gives no scale: every sample maps to gray 0.
        colormap_slope = 0.0f;
        colormap_intercept = 0.0f;
    } else {
        // One extended-precision operation per step; the intercept uses the
        // unrounded quotient, so 7/7 gives -2^-56 rather than 0.
        extended q = top / extended(elevrange);
        colormap_slope = q.to_float();
        extended p = extended(maxelev) * q;
        extended intercept = top - p;
        colormap_intercept = intercept.to_float();
    }
    console::print("Colormap slope value: %.5f\n", static_cast<double>(colormap_slope));
    console::print("Colormap intercept value: %.5f\n", static_cast<double>(colormap_intercept));
}

void orvelan::Find_rows(file::in_file& infile1, std::int16_t& rows) {
    tempFloat = numbers::to_float32(next_float(infile1));  // counterclockwise angle
    // Accuracy code and the three resolution values run together in one token.
    temp_character = next_string(infile1);
    tempInteger = next_integer(infile1);  // rows of profiles, 1 in every DEM
    rows = next_integer(infile1);
    console::write_text("rows is:  ");
    console::write_int(rows);
    console::end_line();
    Find_First_Profile(infile1);
}

void orvelan::Find_Position(file::in_file& infile1) {
    char temp_character;
    for (int i = 0; i < limits::kNameField; ++i) temp_character = static_cast<char>(infile1.get());
    for (int k = 1; k <= kIntegerTokensBeforeCorners; ++k) tempInteger = next_integer(infile1);
    for (int k = 1; k <= kRealTokensAfterSides; ++k)
        tempFloat = numbers::to_float32(next_float(infile1));
    temp_character = next_string(infile1);
    (void)temp_character;
    for (int k = 1; k <= 2; ++k) tempInteger = next_integer(infile1);
    Find_First_Profile(infile1);
}

void orvelan::Find_First_Profile(file::in_file& infile1) {
    for (int k = 1; k <= kBytesAfterProfileCount; ++k) ReadOneByte(infile1);

    // Newer files (and every file GDAL writes) hold datums, edition and
    // percent void in bytes 893 to 1024; taking those for the first profile's
    // numbers would misread every profile. Where record A has its standard
    // columns, look for the first profile where writers put it: the first
    // place whose next tokens read 1, 1, a count, 1. Some converted DEMs in
    // the 1024-byte blocking number the first profile's column 0; at the
    // other offsets a 0 is more likely a header field than a profile.
    if (infile1.tell() == kEndOfStandardItems) {
        std::uint64_t first_profile = kEndOfStandardItems;
        for (std::uint64_t offset : kFirstProfileOffsets) {
            infile1.seek(offset);
            std::int16_t row_id = next_integer(infile1);
            std::int16_t column_id = next_integer(infile1);
            tempInteger = next_integer(infile1);  // number of elevations
            std::int16_t columns_in_profile = next_integer(infile1);
            const bool column_fits =
                column_id == 1 || (column_id == 0 && offset == kStandardRecordA);
            if (row_id == 1 && column_fits && columns_in_profile == 1) {
                first_profile = offset;
                break;
            }
        }
        infile1.seek(first_profile);
    }
    // Row and column numbers of the first profile.
    for (int k = 1; k <= 2; ++k) tempInteger = next_integer(infile1);
}
