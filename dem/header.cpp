// The header pass over record A: quad name, unit codes, corners, elevation
// range, the gray scale and the profile count, and its silent twin.
#include <cstring>

#include "dem/chars.h"
#include "dem/cursor.h"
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
// first profile right after byte 892 (39109h1, a 10 m grid whose record A
// ends in a line feed there), others after 917 bytes (fema06, LIDAR-derived,
// whose record A ends in CR LF there).
constexpr std::uint64_t kStandardRecordA = 1024;
constexpr std::uint64_t kFirstProfileOffsets[] = {kStandardRecordA, 892, 917};
// The profile count's standard columns, bytes 859 to 864 (I6).
constexpr std::uint64_t kCountColumn = 858;
constexpr int kCountWidth = 6;

// The first four integer tokens of a place: a first profile's are its row
// number 1, its column number (1, or 0 where `column_0` allows it), its
// number of elevations and its number of columns, 1. `reaches_end` tells
// whether the tokens run out at the end of the file.
bool holds_first_profile(file::in_file& in, std::uint64_t offset, bool column_0, bool& reaches_end) {
    in.seek(offset);
    dem_text::cursor tokens(in);
    const std::int16_t row_id = tokens.next_integer();
    const std::int16_t column_id = tokens.next_integer();
    tokens.next_integer();  // number of elevations
    reaches_end = tokens.token_at_end();
    const std::int16_t columns_in_profile = tokens.next_integer();
    return row_id == 1 && (column_id == 1 || (column_id == 0 && column_0)) && columns_in_profile == 1;
}

// What a refusal quotes of the place where the first profile should be: its
// first tokens, one blank between them. Static, since the fault that quotes
// it outlives the call that finds it.
constexpr int kQuotedTokens = 4;
constexpr std::size_t kQuoteBytes = 40;
char quoted[kQuoteBytes + 1];

const char* quote(file::in_file& in, std::uint64_t offset) {
    in.seek(offset);
    // The next byte, false at the end of the file.
    auto next = [&in](unsigned char& c) {
        c = in.peek();
        if (in.at_end()) return false;
        in.get();
        return true;
    };
    std::size_t n = 0;
    for (int token = 1; token <= kQuotedTokens && n < kQuoteBytes; ++token) {
        unsigned char c;
        bool more;
        while ((more = next(c)) && is_blank(c)) {
        }
        if (!more) break;
        if (token > 1) {
            if (n + 1 == kQuoteBytes) break;
            quoted[n++] = ' ';
        }
        do {
            // A zero byte would end the quote: it shows as a question mark, as
            // the line shows every control byte.
            quoted[n++] = c == 0 ? '?' : static_cast<char>(c);
        } while (n < kQuoteBytes && next(c) && !is_blank(c));
    }
    quoted[n] = '\0';
    return quoted;
}

// The profile count in its standard columns, or -1 where they hold anything
// but blanks around one run of digits.
long count_in_its_columns(file::in_file& in) {
    in.seek(kCountColumn);
    long value = -1;
    bool digits_ended = false;
    for (int k = 1; k <= kCountWidth; ++k) {
        const unsigned char c = in.get();
        if (chars::is_digit(c) && !digits_ended) {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (c == ' ') {
            digits_ended = value >= 0;
        } else {
            return -1;
        }
    }
    return value;
}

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
    Find_First_Profile(infile1, rows);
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
    Find_First_Profile(infile1, tempInteger);  // the profile count, read last
}

void orvelan::Find_First_Profile(file::in_file& infile1, std::int16_t profiles) {
    for (int k = 1; k <= kBytesAfterProfileCount; ++k) ReadOneByte(infile1);

    // The first profile stands where the 27 bytes after the count end when
    // its first tokens read 1, 1 (or 0), a count, 1. Otherwise, and always
    // where they end at byte 892 as record A's standard columns have it, it
    // is looked for where writers put it, in this order: newer files (and
    // every file GDAL writes) hold datums, edition and percent void in bytes
    // 893 to 1024, and 39079G6 (converted, its profile count left in its
    // field) starts at 1024 after fields past byte 892. Some converted DEMs
    // in the 1024-byte blocking number the first profile's column 0; at the
    // other offsets a 0 is more likely a header field than a profile.
    const std::uint64_t after_items = infile1.tell();
    bool reaches_end = false;
    const bool here = holds_first_profile(infile1, after_items, true, reaches_end);
    std::uint64_t first_profile = after_items;
    bool found = here && after_items != kEndOfStandardItems;
    for (std::uint64_t offset : kFirstProfileOffsets) {
        if (found) break;
        bool ignored;
        if (holds_first_profile(infile1, offset, offset == kStandardRecordA, ignored)) {
            first_profile = offset;
            found = true;
        }
    }

    if (!found && profiles > 0 && !failure) {
        if (reaches_end) failure = messages::cut_short(infile1.name().c_str(), 1, profiles);
        else failure = messages::no_first_profile(infile1.name().c_str(), quote(infile1, after_items));
    }
    infile1.seek(first_profile);
    if (found && profiles > 0 && !failure) {
        // A record A that fills its 1024 bytes keeps the profile count in
        // bytes 859 to 864: a plain integer there that the fields do not
        // give means the fields were not read from their columns (blank
        // padded fixed reals in the resolution of Norwegian 10 m DEMs split
        // the accuracy token), and every profile would be read from the
        // wrong place.
        {
            dem_text::cursor tokens(infile1);
            tokens.token_at_end();
        }
        if (infile1.tell() >= kStandardRecordA) {  // where the first profile begins
            const long in_columns = count_in_its_columns(infile1);
            if (in_columns >= 0 && in_columns != profiles)
                failure = messages::count_out_of_columns(infile1.name().c_str(), profiles, in_columns);
        }
        infile1.seek(first_profile);
    }
    // Row and column numbers of the first profile.
    for (int k = 1; k <= 2; ++k) tempInteger = next_integer(infile1);
}
