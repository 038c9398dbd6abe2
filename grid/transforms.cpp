// The orientation transforms: the raw grid (one profile per row) rotated into
// sample-position rows, then mirrored left to right into image order.
#include <algorithm>

#include "orvelan.h"

// processed[i][j] = raw[rows - j + 1][i]: row i holds sample i of every
// profile, the last profile first. The grid is walked in square tiles, so
// that the rows read and the rows written stay in cache while a tile is
// done; every cell still gets the same value once.
void orvelan::rotate_array(unsigned char** raw_array, unsigned char** processed_array,
                           std::int16_t array_limit, std::int16_t rows) {
    constexpr int kTile = 32;
    for (int i0 = 1; i0 <= array_limit; i0 += kTile) {
        const int i1 = std::min<int>(i0 + kTile - 1, array_limit);
        for (int j0 = 1; j0 <= rows; j0 += kTile) {
            const int j1 = std::min<int>(j0 + kTile - 1, rows);
            for (int j = j0; j <= j1; ++j) {
                const unsigned char* profile = raw_array[rows - j + 1];
                for (int i = i0; i <= i1; ++i) processed_array[i][j] = profile[i];
            }
        }
    }
}

// some_array[i][j] = processed[i][rows - j + 1]: the profiles back in file
// order, so that column 1 is the western edge.
void orvelan::reflect_array(unsigned char** processed_array, unsigned char** some_array,
                            std::int16_t array_limit, std::int16_t rows) {
    for (int i = 1; i <= array_limit; ++i) {
        const unsigned char* in = processed_array[i];
        unsigned char* out = some_array[i];
        for (int j = 1; j <= rows; ++j) out[j] = in[rows - j + 1];
    }
}
