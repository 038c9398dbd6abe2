// The orientation transforms: the raw grid (one profile per row) rotated into
// sample-position rows, then mirrored left to right into image order.
#include <algorithm>

#include "orvelan.h"
#include "numeric/simd.h"

namespace {

// Both transforms move 16 cells at a time with SSE2: a 16 x 16 tile, a run of
// 16 cells. Edges that do not fill a tile or run take the cell loops.
constexpr int kTile = 16;

#if ORVELAN_USE_SSE2
// Output row t of the transposition network below holds source column
// kNetworkColumn[t]: each of its four stages interleaves halves, so the
// column numbers come out with their four bits reversed.
constexpr int kNetworkColumn[kTile] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// One stage of the network: output rows t and t + 8 interleave the low and
// the high halves of input rows 2t and 2t + 1, in units the stage chooses.
template <typename Low, typename High>
void interleave(const __m128i (&from)[kTile], __m128i (&to)[kTile], Low low, High high) {
    for (int t = 0; t < kTile / 2; ++t) {
        to[t] = low(from[2 * t], from[2 * t + 1]);
        to[t + kTile / 2] = high(from[2 * t], from[2 * t + 1]);
    }
}

// Transposes 16 rows of 16 bytes: afterwards row t holds byte
// kNetworkColumn[t] of every input row, input row 0 first. The stages
// interleave bytes, then 16-, 32- and 64-bit units.
void transpose16(__m128i (&v)[kTile]) {
    __m128i w[kTile];
    interleave(v, w, [](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); },
               [](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); });
    interleave(w, v, [](__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); },
               [](__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); });
    interleave(v, w, [](__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); },
               [](__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); });
    interleave(w, v, [](__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); },
               [](__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); });
}

// The 16 bytes in reverse order: dwords, then words within them, then the
// two bytes of each word.
__m128i reversed16(__m128i x) {
    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
    x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}
#endif

}  // namespace

// processed[i][j] = raw[rows - j + 1][i]: row i holds sample i of every
// profile, the last profile first. The grid is walked in square tiles, so
// that the rows read and the rows written stay in cache while a tile is
// done; every cell still gets the same value once.
void orvelan::rotate_array(unsigned char** raw_array, unsigned char** processed_array,
                           std::int16_t array_limit, std::int16_t rows) {
    for (int i0 = 1; i0 <= array_limit; i0 += kTile) {
        const int i1 = std::min<int>(i0 + kTile - 1, array_limit);
        for (int j0 = 1; j0 <= rows; j0 += kTile) {
            const int j1 = std::min<int>(j0 + kTile - 1, rows);
#if ORVELAN_USE_SSE2
            // A full tile: cells i0..i0+15 of 16 raw rows (within their 1500
            // bytes, since i0 + 15 <= array_limit <= 1499) become cells
            // j0..j0+15 of 16 processed rows (within rows + 1 cells).
            //
            // Sixteen loads and stores in place of 256 cell copies, which
            // counts most in large grids (doc/fast_paths.md).
            // grids.RotateAndReflectLargeGridsCellByCell fails when
            // a tile is taken one cell short of whole or lands a row off.
            if (i1 - i0 + 1 == kTile && j1 - j0 + 1 == kTile) {
                __m128i v[kTile];
                for (int t = 0; t < kTile; ++t)
                    v[t] = _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(raw_array[rows - (j0 + t) + 1] + i0));
                transpose16(v);
                for (int t = 0; t < kTile; ++t)
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(processed_array[i0 + kNetworkColumn[t]] + j0),
                        v[t]);
                continue;
            }
#endif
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
        int j = 1;
#if ORVELAN_USE_SSE2
        // Cells j..j+15 come from cells rows-j-14..rows-j+1, reversed; both
        // runs lie within 1..rows while j + 15 <= rows.
        //
        // One load, shuffle and store in place of 16 cell copies, which
        // counts most in large grids (doc/fast_paths.md).
        // grids.RotateAndReflectLargeGridsCellByCell fails when a run is
        // read one cell off, and in the sanitizer build when one is taken
        // a cell short of whole (its last cell lands past the row).
        for (; j + kTile - 1 <= rows; j += kTile) {
            const __m128i run =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (rows - j - kTile + 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), reversed16(run));
        }
#endif
        for (; j <= rows; ++j) out[j] = in[rows - j + 1];
    }
}
