// The two passes over the profiles (record B): one measures the longest
// profile, the other imports every elevation as a gray level.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dem/field_block.h"
#include "dem/cursor.h"
#include "dem/numbers.h"
#include "orvelan.h"
#include "io/console.h"
#include "numeric/extended.h"

namespace {

// Gray level of each 16-bit elevation under one file's scale, computed with
// the extended-precision formula the first time the elevation occurs and
// looked up after that; a DEM holds a few thousand distinct elevations.
// Values 0 to 9999, the fields of eight-field blocks, are also filled in
// advance under their digit index (dem/field_block.h), from the same formula.
// About 170 KiB: the one table lives in static storage (below), not on a
// stack, and is set up again for each file, since each file has its own
// scale (mode 2 stitches two).
class gray_table {
public:
    void set_scale(float slope, float intercept) {
        slope_ = extended(slope);
        intercept_ = extended(intercept);
        std::memset(known_, 0, sizeof known_);
        fill_by_digits(slope);
    }
    // The level of a block field, by its digit index.
    unsigned char by_digits(unsigned index) const { return by_digits_[index]; }
    unsigned char operator()(std::int16_t elevation) {
        const auto slot = static_cast<std::uint16_t>(elevation);
        if (!known_[slot]) {
            known_[slot] = 1;
            level_[slot] = compute(elevation);
        }
        return level_[slot];
    }

private:
    // The elevation's scaled value, truncated toward zero.
    std::int64_t scaled(std::int16_t elevation) const {
        extended product = extended(elevation) * slope_;  // exact
        extended v = product + intercept_;
        // Header factors keep |v| below 2^24.
        return v.truncated();
    }
    // Its low 8 bits are the level: -1 gives 255, 256 gives 0.
    static unsigned char level_of(std::int64_t scaled) { return static_cast<unsigned char>(scaled & 0xFF); }
    unsigned char compute(std::int16_t elevation) const { return level_of(scaled(elevation)); }

    // The digit-indexed levels of 0 to 9999 in runs. `scaled` is monotone in
    // the elevation (an exact product, then a rounded sum and a truncation,
    // both monotone), so two values with one scaled value have it for every
    // value between them. A run is found from a guess of its length, the
    // 1 / |slope| elevations per scaled step: its guessed end is checked,
    // then the run is searched back (bisection) or followed forward (one by
    // one) to its true end. Each run then costs two or three formulas in
    // place of one per value.
    //
    // The fill is the same 10,000 values for a DEM of any size, so what the
    // runs save weighs most in small DEMs (doc/fast_paths.md).
    // ProfilePasses.BlockFieldsTakeTheFormulasLevel fails when a run is cut
    // one value short or long.
    void fill_by_digits(float slope) {
        constexpr unsigned kLast = field_block::kMaxValue;
        const double per_step = slope == 0.0f ? kLast + 1.0 : 1.0 / std::fabs(static_cast<double>(slope));
        const unsigned guess = per_step >= kLast + 1.0 ? kLast + 1 : static_cast<unsigned>(per_step);
        unsigned start = 0;
        std::int64_t run = scaled(0);
        for (;;) {  // start runs from 0 to kLast
            unsigned end = guess < 2 ? start : std::min(start + guess - 1, kLast);
            std::int64_t after = 0;  // the scaled value at end + 1
            const std::int64_t at_end = end == start ? run : scaled(static_cast<std::int16_t>(end));
            if (at_end != run) {
                unsigned low = start;  // scaled(low) == run, scaled(end) != run
                after = at_end;
                while (end - low > 1) {
                    const unsigned mid = low + (end - low) / 2;
                    const std::int64_t v = scaled(static_cast<std::int16_t>(mid));
                    if (v == run) low = mid;
                    else { end = mid; after = v; }
                }
                end = low;
            } else {
                while (end < kLast && (after = scaled(static_cast<std::int16_t>(end + 1))) == run) ++end;
            }
            for (unsigned value = start; value <= end; ++value)
                by_digits_[field_block::index_of_value(value)] = level_of(run);
            if (end == kLast) return;
            start = end + 1;
            run = after;
        }
    }

    // A byte per elevation says whether its level has been computed. A bitmap
    // would clear an eighth as much, but its lookups cost more than that
    // saves in a large DEM (doc/fast_paths.md).
    static constexpr int kElevations = 65536;

    extended slope_;
    extended intercept_;
    unsigned char known_[kElevations];
    unsigned char level_[kElevations];
    unsigned char by_digits_[field_block::kIndexEntries];
};

gray_table gray_levels;

}  // namespace

std::int16_t orvelan::FindMaxColumn(file::in_file& infile1, std::int16_t rows) {
    std::int16_t max_columns = 0;
    bool whole = true;
    std::int16_t columns = Read_Profile_Fields_3_To_9(infile1, whole);
    if (columns > max_columns) max_columns = columns;
    // The profile in which the file ends, 0 while it has not.
    int cut = whole || rows < 1 ? 0 : 1;

    // The last profile's elevations are never read; the count runs wider than
    // 16 bits so that 32767 profiles end.
    for (int k = 1; k < rows && cut == 0; ++k) {
        if (columns >= 1) {
            // Only the last elevation would stay in tempInteger: the others
            // are passed over, most of them eight at a time in blocks of
            // short fields (dem/field_block.h). Past the end of the file
            // every elevation reads 0, so an oversized count ends there, and
            // the last one then begins at the end.
            dem_text::cursor elevations(infile1);
            elevations.pass_integers(columns - 1);
            if (elevations.token_at_end()) {
                cut = k;
                break;
            }
            tempInteger = elevations.next_integer();
        }
        columns = Read_Profile_Header(infile1, whole);
        if (columns > max_columns) max_columns = columns;
        if (!whole) cut = k + 1;
    }
    if (cut != 0) {
        failure = messages::cut_short(infile1.name().c_str(), cut, rows);
        return max_columns;
    }

    console::write_text("columns is  :");
    console::write_int(max_columns);
    console::end_line();
    console::end_line();
    return max_columns;
}

void orvelan::WriteImageData(file::in_file& infile1, std::int16_t rows, float colormap_slope,
                             float colormap_intercept, unsigned char** raw_array,
                             std::int16_t array_limit) {
    gray_table& gray = gray_levels;
    gray.set_scale(colormap_slope, colormap_intercept);
    bool whole = true;
    std::int16_t columns = Read_Profile_Fields_3_To_9(infile1, whole);

    for (int i = 1; i <= rows; ++i) {
        // Every token of a profile is there when its header's last field and
        // its last elevation are: once one token begins at the end of the
        // file, so does every later one.
        if (!whole) {
            failure = messages::cut_short(infile1.name().c_str(), i, rows);
            return;
        }
        // The file may have changed since the measuring pass; a row holds
        // 1499 elevations and no more.
        if (columns > limits::kMaxSamples) {
            failure = messages::profile_too_long(infile1.name().c_str(), i, columns, limits::kMaxSamples);
            return;
        }
        unsigned char* row = raw_array[i];
        {
            // Eight elevations at a time where they form a block of short
            // fields; one at a time through the token reader elsewhere. A
            // block stands whole in the buffer, so only a last elevation
            // read alone can begin at the end of the file: it is read
            // apart, out of the loop.
            dem_text::cursor elevations(infile1);
            int j = 1;
            while (j < columns) {
                const unsigned char* block = nullptr;
                if (columns - j + 1 >= field_block::kFields) block = elevations.take_block();
                if (block) {
                    for (int k = 0; k < field_block::kFields; ++k)
                        row[j + k] = gray.by_digits(field_block::digit_index(block, k));
                    j += field_block::kFields;
                } else {
                    tempInteger = elevations.next_integer();
                    temp_character = static_cast<char>(gray(tempInteger));
                    row[j] = static_cast<unsigned char>(temp_character);
                    ++j;
                }
            }
            if (j == columns) {
                if (elevations.token_at_end()) {
                    failure = messages::cut_short(infile1.name().c_str(), i, rows);
                    return;
                }
                tempInteger = elevations.next_integer();
                temp_character = static_cast<char>(gray(tempInteger));
                row[j] = static_cast<unsigned char>(temp_character);
            }
        }
        if (columns < array_limit) {
            temp_character = static_cast<char>(limits::kVoid);
            for (int j = columns < 1 ? 1 : columns + 1; j <= array_limit; ++j)
                row[j] = limits::kVoid;
        }
        // The next profile's numbers; after the last profile these read
        // whatever follows, or the end of the file, and go unused.
        columns = Read_Profile_Header(infile1, whole);
    }
}

void orvelan::More_Common_Functions(file::in_file& somefile, std::int16_t rows,
                                    std::int16_t& array_limit) {
    Find_Position(somefile);
    if (failure) return;
    WriteImageData(somefile, rows, colormap_slope, colormap_intercept, raw_array, array_limit);
    if (failure) return;
    rotate_array(raw_array, processed_array, array_limit, rows);
}

// The header's fields go through cursors, one for the two numbers here and
// one for fields 3 to 9: the same tokens, from the same places, as a call of
// next_integer or next_float per field.
std::int16_t orvelan::Read_Profile_Header(file::in_file& infile1, bool& whole) {
    {
        dem_text::cursor fields(infile1);
        tempInteger = fields.next_integer();  // row number
        tempInteger = fields.next_integer();  // column number
    }
    return Read_Profile_Fields_3_To_9(infile1, whole);
}

std::int16_t orvelan::Read_Profile_Fields_3_To_9(file::in_file& infile1, bool& whole) {
    dem_text::cursor fields(infile1);
    tempInteger = fields.next_integer();  // number of elevations
    const std::int16_t length = tempInteger;
    tempInteger = fields.next_integer();  // number of columns, 1 in a DEM
    tempFloat = numbers::to_float32(fields.next_float());  // x of the first elevation
    tempFloat = numbers::to_float32(fields.next_float());  // y of the first elevation
    tempFloat = numbers::to_float32(fields.next_float());  // elevation of the local datum
    tempFloat = numbers::to_float32(fields.next_float());  // minimum elevation of the profile
    whole = !fields.token_at_end();
    tempFloat = numbers::to_float32(fields.next_float());  // maximum elevation of the profile
    return length;
}
