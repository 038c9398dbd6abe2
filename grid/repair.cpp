// Edge repair before stitching: the first image row is dropped and each row's
// data is stretched over the void runs at its start and its end.
#include <cstddef>

#include "orvelan.h"
#include "numeric/extended.h"

namespace {

// k ÷ R for k from 1 to R + 1: the first step of both stretches (j ÷ R for
// the lead, (j + 1) ÷ R for the lag). It depends on the row length alone, so
// every row of a grid shares it; it is worked out once per row length (a
// stitch has two) rather than once per cell, and reads the same either way.
// The table is fixed, so that the repair needs no memory that may be short,
// and holds the widest half a stitch can have (1499 profiles, k up to
// 1500); a wider first file, which the stitch refuses once it knows the
// second, is repaired with a division per cell.
class column_quotients {
public:
    void use(int rows) {
        if (rows == rows_) return;
        rows_ = rows;
        r_ = extended(static_cast<std::int32_t>(rows));
        if (rows > kWidestTabled) return;
        for (int k = 1; k <= rows + 1; ++k) q_[k] = divided(k);
    }
    extended at(int k) const { return rows_ <= kWidestTabled ? q_[k] : divided(k); }

private:
    static constexpr int kWidestTabled = limits::kMaxSamples;
    extended divided(int k) const { return extended(static_cast<std::int32_t>(k)) / r_; }

    int rows_ = -1;
    extended r_;
    extended q_[kWidestTabled + 2];
};

column_quotients quotients;

}  // namespace

// Each row takes the cells of the row above it, in columns 0 to rows - 1
// only: the last data column stays where it is, so the right edge of each
// half keeps the sample it had in that row.
void orvelan::Chop_First_Row(unsigned char** some_array, std::int16_t rows,
                             std::int16_t& array_limit) {
    for (int i = 0; i <= array_limit; ++i) {
        unsigned char* to = some_array[i];
        const unsigned char* from = some_array[i + 1];
        for (int j = 0; j <= rows - 1; ++j) to[j] = from[j];
    }
    // A grid of height 0 stays empty rather than claiming -1 rows.
    if (array_limit > 0) --array_limit;
}

std::int16_t orvelan::Find_Lead_Index(unsigned char** some_array, std::int16_t i,
                                      std::int16_t rows) {
    const unsigned char* row = some_array[i];
    int count = 0;
    while (count + 1 <= rows && row[count + 1] == limits::kVoid) ++count;
    return static_cast<std::int16_t>(count);
}

// Every void cell after the lead run counts, interior ones included.
std::int16_t orvelan::Find_Lag_Index(unsigned char** some_array, std::int16_t i,
                                     std::int16_t rows, std::int16_t first_index) {
    const unsigned char* row = some_array[i];
    int count = 0;
    for (int j = first_index + 1; j <= rows; ++j)
        if (row[j] == limits::kVoid) ++count;
    return static_cast<std::int16_t>(count);
}

// Cells L + 1 to R spread over 1 to R. The source column is never left of j,
// so the ascending pass only reads cells it has not yet written. The index is
// computed in extended precision, one rounding per operation, so that the
// same DEMs give the same stitched pixels on every machine: R = 84, L = 6
// sends cell 60 to cell 61, where exact arithmetic would give 62.
void orvelan::Stretch_Lead_End(unsigned char** some_array, std::int16_t rows,
                               std::int16_t lead_index, std::int16_t i) {
    unsigned char* row = some_array[i];
    quotients.use(rows);
    const extended w(rows - lead_index - 1);
    const extended shift(lead_index + 1);
    for (int j = 1; j <= rows; ++j) {
        const extended q = quotients.at(j);  // j ÷ R
        extended p = q * w;
        extended s = p + shift;
        int idx = static_cast<int>(s.truncated());
        row[j] = row[idx];
    }
}

// Cells 1 to R - G spread over 1 to R, from the right. The numerator is
// j + 1; where it gives source column 0, that column holds no data and the
// cell becomes void.
void orvelan::Stretch_Lag_End(unsigned char** some_array, std::int16_t rows,
                              std::int16_t lag_index, std::int16_t i) {
    unsigned char* row = some_array[i];
    quotients.use(rows);
    const extended w(rows - lag_index);
    for (int j = rows; j >= 1; --j) {
        const extended q = quotients.at(j + 1);  // (j + 1) ÷ R
        extended p = q * w;
        int idx = static_cast<int>(p.truncated());
        row[j] = row[idx];
    }
}
