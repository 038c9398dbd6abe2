// The byte grids: creation (shapes, all cells void), release, the rotation and
// reflection into image order, and the edge repair used before stitching.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

constexpr unsigned char V = 255;  // the void value

class grids : public ::testing::Test {
protected:
    // An image-ordered grid: 1501 rows of `width` + 1 cells, every one void,
    // released with de_allocate2.
    unsigned char** image_grid(std::int16_t width) {
        unsigned char** table = conv->New_Table(limits::kTableRows);
        EXPECT_TRUE(conv->allocate2(table, limits::kRowBytes, width));
        conv->Void_Rows(table, 0, limits::kRowBytes);
        made_.push_back(table);
        return table;
    }
    // A raw grid of `rows` profiles, every cell void; the caller releases it.
    unsigned char** raw_grid(std::int16_t rows) {
        unsigned char** table = conv->New_Table(rows + 1);
        EXPECT_TRUE(conv->allocate(table, rows, limits::kRowBytes));
        conv->Void_Rows(table, 0, rows);
        return table;
    }
    void TearDown() override {
        for (unsigned char** table : made_) conv->de_allocate2(table);
    }
    // Cells 1..width of row i.
    static std::vector<int> row(unsigned char** grid, int i, int width) {
        std::vector<int> cells;
        for (int j = 1; j <= width; ++j) cells.push_back(grid[i][j]);
        return cells;
    }
    static void set_row(unsigned char** grid, int i, const std::vector<int>& cells) {
        for (std::size_t j = 0; j < cells.size(); ++j)
            grid[i][j + 1] = static_cast<unsigned char>(cells[j]);
    }

    support::bare_converter conv;
    std::vector<unsigned char**> made_;
};

// ---------------------------------------------------------------- store

// Each kind of grid as the pipelines make it: its entries, all rows as wide
// as the kind says and every cell of the rows asked for void, and the last
// cell of every row its own (the sanitizer build keeps a poisoned gap after
// every row, where a row shorter than its kind fails too).
struct shape_case {
    const char* what;
    bool image_ordered;  // 1501 rows of `count` + 1 cells, or 1500-byte rows
    std::int16_t count;  // profiles, or the raw or stitched grid's last entry
    int last_row, last_cell;
};

TEST_F(grids, EveryKindOfGridHasItsShapeAndOnlyVoidCells) {
    const std::vector<shape_case> cases = {
        {"raw grid of 1 profile", false, 1, 1, limits::kRowBytes - 1},
        {"raw grid of 3 profiles", false, 3, 3, limits::kRowBytes - 1},
        {"raw grid of 1499 profiles", false, 1499, 1499, limits::kRowBytes - 1},
        {"stitched grid", false, limits::kRowBytes, limits::kRowBytes, limits::kRowBytes - 1},
        {"image grid of 1 profile", true, 1, limits::kRowBytes, 1},
        {"image grid of 3 profiles", true, 3, limits::kRowBytes, 3},
        {"image grid of 1499 profiles", true, 1499, limits::kRowBytes, 1499},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char** table = nullptr;
        if (c.image_ordered) {
            conv->Make_Grid_Of_1501_Rows(table, c.count, c.last_row);
        } else {
            conv->Make_Grid_Of_1500_Byte_Rows(table, c.count, c.last_row);
        }
        ASSERT_FALSE(conv->failure);
        for (int k = 0; k <= c.last_row; ++k)
            for (int j = 0; j <= c.last_cell; ++j) ASSERT_EQ(table[k][j], V) << "row " << k << " cell " << j;
        // Rows that overlapped would show a row's last cell in the next row.
        for (int k = 0; k <= c.last_row; ++k) table[k][c.last_cell] = 1;
        for (int k = 0; k <= c.last_row; ++k) ASSERT_EQ(table[k][0], c.last_cell == 0 ? 1 : V) << "row " << k;
        if (c.image_ordered) {
            conv->de_allocate2(table);
        } else {
            conv->de_allocate(table);
            conv->Release_Spare_Space();
        }
    }
}

// The image-ordered grid made after the raw grid is released takes the raw
// grid's space, whose cells hold the profiles: every row it asks to be void
// is void all the same, up to the largest shape (1499 profiles of 1499, the
// image grid's last cell one row past the raw grid's end). A grid asked for
// no void rows is left as the space holds it. A second image grid gets new
// space: the first still holds its own.
TEST_F(grids, AnImageGridInTheRawGridsSpaceStartsVoidWhereAsked) {
    struct reuse_case {
        std::int16_t profiles;
        int void_rows;
    };
    for (const reuse_case& c : std::vector<reuse_case>{{1499, limits::kRowBytes}, {300, 301}, {3, 4}, {300, 0}}) {
        SCOPED_TRACE(std::to_string(c.profiles) + " profiles, rows 0 to " + std::to_string(c.void_rows) + " void");
        unsigned char** raw = nullptr;
        conv->Make_Grid_Of_1500_Byte_Rows(raw, c.profiles, orvelan::kNoVoidRows);
        ASSERT_FALSE(conv->failure);
        for (int p = 0; p <= c.profiles; ++p)
            for (int e = 0; e < limits::kRowBytes; ++e) raw[p][e] = static_cast<unsigned char>(p + e);
        raw[c.profiles][limits::kRowBytes - 1] = 7;
        const unsigned char* raw_space = raw[0];
        conv->de_allocate(raw);

        unsigned char** image = nullptr;
        conv->Make_Grid_Of_1501_Rows(image, c.profiles, c.void_rows);
        ASSERT_FALSE(conv->failure);
        EXPECT_EQ(image[0], raw_space) << "the image grid did not take the raw grid's space";
        for (int i = 0; i <= c.void_rows; ++i)
            for (int j = 0; j <= c.profiles; ++j) ASSERT_EQ(image[i][j], V) << "row " << i << " cell " << j;
        if (c.void_rows == 0) {
            EXPECT_NE(image[1][0], V) << "row 1 was filled, though not asked for";
        }
        image[limits::kRowBytes][c.profiles] = 1;

        unsigned char** second = nullptr;
        conv->Make_Grid_Of_1501_Rows(second, c.profiles, orvelan::kNoVoidRows);
        ASSERT_FALSE(conv->failure);
        second[limits::kRowBytes][c.profiles] = 2;
        EXPECT_EQ(image[limits::kRowBytes][c.profiles], 1);
        conv->de_allocate2(second);
        conv->de_allocate2(image);
    }
}

// In a stitch the raw grid's space waits for the stitched grid, whose rows
// are as long: the second image grid made before it takes new space, and the
// stitched grid's rows asked to be void are void among the profiles the raw
// grid held, up to its last cell.
TEST_F(grids, InAStitchTheStitchedGridTakesTheRawGridsSpace) {
    conv->raw_space_for_stitch = true;
    unsigned char** raw = nullptr;
    conv->Make_Grid_Of_1500_Byte_Rows(raw, 749, orvelan::kNoVoidRows);
    ASSERT_FALSE(conv->failure);
    for (int p = 0; p <= 749; ++p)
        for (int e = 0; e < limits::kRowBytes; ++e) raw[p][e] = static_cast<unsigned char>(p + e);
    const unsigned char* raw_space = raw[0];
    conv->de_allocate(raw);

    unsigned char** image = nullptr;
    conv->Make_Grid_Of_1501_Rows(image, 749, 300);
    ASSERT_FALSE(conv->failure);
    EXPECT_NE(image[0], raw_space) << "the image grid took the raw grid's space";
    unsigned char** stitched = nullptr;
    conv->Make_Grid_Of_1500_Byte_Rows(stitched, limits::kRowBytes, orvelan::kNoVoidRows);
    ASSERT_FALSE(conv->failure);
    EXPECT_EQ(stitched[0], raw_space) << "the stitched grid did not take the raw grid's space";
    conv->Void_Rows(stitched, 200, 749);
    for (int i = 200; i <= 749; ++i)
        for (int j = 0; j < limits::kRowBytes; ++j) ASSERT_EQ(stitched[i][j], V) << "row " << i << " cell " << j;
    EXPECT_NE(stitched[199][1], V) << "row 199 was filled, though not asked for";
    stitched[limits::kRowBytes][limits::kRowBytes - 1] = 1;
    conv->de_allocate2(stitched);
    conv->de_allocate2(image);
}

// A stitch's image grid takes new space, whose cells read 0 until written:
// the rows its repair reads before anything writes them, up to the row after
// the last sample position, are void across every profile.
TEST_F(grids, AStitchImageGridIsVoidWhereItsRepairReads) {
    conv->raw_space_for_stitch = true;
    for (std::int16_t longest : {1, 300, limits::kMaxSamples}) {
        SCOPED_TRACE("longest profile " + std::to_string(longest));
        unsigned char** image = nullptr;
        conv->Make_Stitch_Image_Grid(image, 749, longest);
        ASSERT_FALSE(conv->failure);
        for (int i = 0; i <= longest + 1; ++i)
            for (int j = 0; j <= 749; ++j) ASSERT_EQ(image[i][j], V) << "row " << i << " cell " << j;
        conv->de_allocate2(image);
    }
}

// ---------------------------------------------------------------- orientation

TEST_F(grids, RotateThenReflectTransposesTheRawGrid) {
    unsigned char** raw = raw_grid(3);
    for (int p = 1; p <= 3; ++p)
        for (int e = 1; e <= 2; ++e) raw[p][e] = static_cast<unsigned char>(10 * p + e);
    unsigned char** processed = image_grid(3);
    unsigned char** mirror = image_grid(3);

    conv->rotate_array(raw, processed, 2, 3);
    EXPECT_EQ(row(processed, 1, 3), (std::vector<int>{31, 21, 11}));
    EXPECT_EQ(row(processed, 2, 3), (std::vector<int>{32, 22, 12}));
    conv->reflect_array(processed, mirror, 2, 3);
    EXPECT_EQ(row(mirror, 1, 3), (std::vector<int>{11, 21, 31}));
    EXPECT_EQ(row(mirror, 2, 3), (std::vector<int>{12, 22, 32}));

    // Row 0, column 0 and the rows above array_limit are not written.
    for (unsigned char** grid : {processed, mirror}) {
        EXPECT_EQ(row(grid, 0, 3), (std::vector<int>{V, V, V}));
        EXPECT_EQ(row(grid, 3, 3), (std::vector<int>{V, V, V}));
        EXPECT_EQ(grid[1][0], V);
        EXPECT_EQ(grid[2][0], V);
    }
    conv->de_allocate(raw);
}

// Grids that hold whole 16 x 16 tiles and runs of 16 cells with edges left
// over, and grids of exact tiles, against the two formulas cell by cell. Edges
// of 15 are one short of a tile: a tile or run taken whole there would write
// a cell past the end of a row (the sanitizer build sees it) or past the
// longest profile.
TEST_F(grids, RotateAndReflectLargeGridsCellByCell) {
    for (int shape : {0, 1, 2, 3}) {
        const std::int16_t rows = shape == 0 ? 37 : shape == 1 ? 32 : shape == 2 ? 17 : 31;
        const std::int16_t limit = shape == 0 ? 35 : shape == 1 ? 48 : shape == 2 ? 1499 : 47;
        SCOPED_TRACE(std::to_string(rows) + " profiles of " + std::to_string(limit));
        unsigned char** raw = raw_grid(rows);
        // Past the longest profile the raw rows hold other bytes, as they do
        // when a stitch imports a second, shorter file into the same grid:
        // none of them may reach the processed grid.
        for (int p = 1; p <= rows; ++p)
            for (int e = 1; e < limits::kRowBytes; ++e)
                raw[p][e] = e <= limit ? static_cast<unsigned char>(p * 31 + e * 7) : 0x5A;
        unsigned char** processed = image_grid(rows);
        unsigned char** mirror = image_grid(rows);
        conv->rotate_array(raw, processed, limit, rows);
        conv->reflect_array(processed, mirror, limit, rows);
        for (int i = 0; i <= limits::kRowBytes; ++i)
            for (int j = 0; j <= rows; ++j) {
                const bool cell = i >= 1 && i <= limit && j >= 1;
                ASSERT_EQ(processed[i][j], cell ? raw[rows - j + 1][i] : V) << i << ", " << j;
                ASSERT_EQ(mirror[i][j], cell ? raw[j][i] : V) << i << ", " << j;
            }
        conv->de_allocate(raw);
    }
}

TEST_F(grids, OneProfileCopiesWithoutReorderingAndHeightZeroWritesNothing) {
    unsigned char** raw = raw_grid(1);
    for (int e = 1; e <= 3; ++e) raw[1][e] = static_cast<unsigned char>(100 + e);
    unsigned char** processed = image_grid(1);
    unsigned char** mirror = image_grid(1);
    conv->rotate_array(raw, processed, 3, 1);
    conv->reflect_array(processed, mirror, 3, 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(processed[i][1], 100 + i);
        EXPECT_EQ(mirror[i][1], 100 + i);
    }

    unsigned char** untouched = image_grid(1);
    unsigned char** untouched2 = image_grid(1);
    conv->rotate_array(raw, untouched, 0, 1);
    conv->reflect_array(processed, untouched2, 0, 1);
    for (int i = 0; i <= limits::kRowBytes; ++i) {
        ASSERT_EQ(untouched[i][1], V) << "row " << i;
        ASSERT_EQ(untouched2[i][1], V) << "row " << i;
    }
    conv->de_allocate(raw);
}

// ---------------------------------------------------------------- edge repair

// A row of ten columns; data cells hold their column number, V is void.
struct repair_case {
    const char* title;
    std::vector<int> before;
    int lead, lag;
    std::vector<int> after;
};

TEST_F(grids, RepairCountsAndStretchesRowsOfTenColumns) {
    const std::vector<repair_case> cases = {
        {"no void", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"all void", {V, V, V, V, V, V, V, V, V, V}, 10, 0, {V, V, V, V, V, V, V, V, V, V}},
        {"interior void only", {1, 2, V, 4, 5, 6, 7, 8, 9, 10}, 0, 1,
         {1, 2, V, 4, 5, 6, 7, 8, 9, 9}},
        {"lead run only", {V, V, V, 4, 5, 6, 7, 8, 9, 10}, 3, 0, {4, 5, 5, 6, 7, 7, 8, 8, 9, 10}},
        {"void end only", {1, 2, 3, 4, 5, 6, 7, V, V, V}, 0, 3, {1, 2, 2, 3, 4, 4, 5, 6, 7, 7}},
        {"both ends", {V, V, 3, 4, 5, 6, 7, V, V, V}, 2, 3, {3, 4, 4, 5, 5, 5, 6, 7, 7, 7}},
        {"long lead and void end", {V, V, V, V, V, 6, 7, 8, V, V}, 5, 2,
         {6, 6, 7, 7, 7, 8, 8, 8, V, V}},
        {"single data cell last", {V, V, V, V, V, V, V, V, V, 10}, 9, 0,
         {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
    };
    unsigned char** grid = image_grid(10);
    for (const repair_case& c : cases) {
        SCOPED_TRACE(c.title);
        set_row(grid, 1, c.before);
        // Both counts come from the row before either stretch.
        std::int16_t lead = conv->Find_Lead_Index(grid, 1, 10);
        std::int16_t lag = conv->Find_Lag_Index(grid, 1, 10, lead);
        EXPECT_EQ(lead, c.lead);
        EXPECT_EQ(lag, c.lag);
        if (lead > 0) conv->Stretch_Lead_End(grid, 10, lead, 1);
        if (lag > 0) conv->Stretch_Lag_End(grid, 10, lag, 1);
        EXPECT_EQ(row(grid, 1, 10), c.after);
    }
}

// The source column of every cell, read back from a row whose cells hold
// their own column numbers (column 0, which holds no data, is void). Each
// case works on a row of its own: the other rows stay as they were.
struct idx_case {
    bool lead;
    std::int16_t count;
    std::vector<int> idx;
};

TEST_F(grids, StretchSourceColumnsForTenColumns) {
    const std::vector<idx_case> cases = {
        {true, 1, {2, 3, 4, 5, 6, 6, 7, 8, 9, 10}},
        {true, 2, {3, 4, 5, 5, 6, 7, 7, 8, 9, 10}},
        {true, 5, {6, 6, 7, 7, 8, 8, 8, 9, 9, 10}},
        {true, 9, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {true, 10, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {false, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}},
        {false, 3, {1, 2, 2, 3, 4, 4, 5, 6, 7, 7}},
        {false, 5, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        // Column 1 takes column 0: the cell becomes void.
        {false, 6, {V, 1, 1, 2, 2, 2, 3, 3, 4, 4}},
    };
    const std::vector<int> own = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    unsigned char** grid = image_grid(10);
    const int rows = static_cast<int>(cases.size());
    for (int i = 1; i <= rows; ++i) set_row(grid, i, own);
    for (int i = 1; i <= rows; ++i) {
        const idx_case& c = cases[static_cast<std::size_t>(i - 1)];
        SCOPED_TRACE(std::string(c.lead ? "lead " : "lag ") + std::to_string(c.count) + " on row " +
                     std::to_string(i));
        if (c.lead)
            conv->Stretch_Lead_End(grid, 10, c.count, static_cast<std::int16_t>(i));
        else
            conv->Stretch_Lag_End(grid, 10, c.count, static_cast<std::int16_t>(i));
        EXPECT_EQ(row(grid, i, 10), c.idx);
        for (int other = i + 1; other <= rows; ++other) ASSERT_EQ(row(grid, other, 10), own) << "row " << other;
        EXPECT_EQ(grid[i][0], V);
    }
}

TEST_F(grids, ChopMovesRowsUpExceptTheLastColumn) {
    unsigned char** grid = image_grid(3);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 3; ++j) grid[i][j] = static_cast<unsigned char>(10 * i + j);
    std::int16_t height = 3;
    conv->Chop_First_Row(grid, 3, height);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(row(grid, 1, 3), (std::vector<int>{21, 22, 13}));
    EXPECT_EQ(row(grid, 2, 3), (std::vector<int>{31, 32, 23}));
    EXPECT_EQ(row(grid, 0, 3), (std::vector<int>{11, 12, V})) << "row 0 takes row 1";
}

TEST_F(grids, ChopHeightNeverGoesBelowZero) {
    unsigned char** grid = image_grid(3);
    for (std::int16_t start : {1, 0}) {
        std::int16_t height = start;
        conv->Chop_First_Row(grid, 3, height);
        EXPECT_EQ(height, 0) << "from " << start;
    }
}

}  // namespace
