// The orientation transforms: the raw grid (one profile per row) rotated into
// sample-position rows, then mirrored left to right into image order.
#include "orvelan.h"

// processed[i][j] = raw[rows - j + 1][i]: row i holds sample i of every
// profile, the last profile first.
void orvelan::rotate_array(unsigned char** raw_array, unsigned char** processed_array,
                           std::int16_t array_limit, std::int16_t rows) {
    for (int i = 1; i <= array_limit; ++i) {
        unsigned char* out = processed_array[i];
        for (int j = 1; j <= rows; ++j) out[j] = raw_array[rows - j + 1][i];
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
