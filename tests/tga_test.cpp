// The TGA writer: the 18-byte header with width and height, the 768-byte gray
// colour map, and the pixel rows from grid row 1 on, as bytes in a real file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// A grid of `height` + 1 rows of `width` + 1 cells; row 0 and column 0 hold
// 0xEE, which must never reach the file.
struct small_grid {
    small_grid(int height, int width)
        : cells(static_cast<std::size_t>(height) + 1,
                std::vector<unsigned char>(static_cast<std::size_t>(width) + 1, 0xEE)) {
        for (auto& row : cells) table.push_back(row.data());
    }
    std::vector<std::vector<unsigned char>> cells;
    std::vector<unsigned char*> table;
};

// Writes header, colour map and the grid's pixels into a fresh file.
std::string write_image(std::int16_t height, std::int16_t width, small_grid& grid) {
    support::temp_dir dir;
    const std::string path = dir.file("out.tga");
    support::bare_converter conv;
    file::out_file out;
    out.open(path.c_str(), nullptr, 0);
    EXPECT_FALSE(out.fail());
    conv->WriteHeaderData(out, height, width);
    conv->Write_to_File(out, height, width, grid.table.data());
    EXPECT_TRUE(out.close());
    return support::read_file(path);
}

std::string bytes(std::initializer_list<unsigned> values) {
    std::string s;
    for (unsigned v : values) s.push_back(static_cast<char>(v));
    return s;
}

TEST(TgaWriter, ThreeByTwoImageByteForByte) {
    small_grid grid(2, 3);
    const unsigned char cells[2][3] = {{1, 2, 3}, {4, 255, 0}};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) grid.cells[i][j] = cells[i - 1][j - 1];

    const std::string file = write_image(2, 3, grid);
    ASSERT_EQ(file.size(), 792u);
    EXPECT_EQ(file.substr(0, 18), bytes({0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00,
                                         0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x08, 0x00}));
    // The gray ramp: entry k is k, k, k, entry 255 included.
    for (int k = 0; k < 256; ++k)
        for (int b = 0; b < 3; ++b)
            ASSERT_EQ(static_cast<unsigned char>(file[18 + 3 * k + b]), k) << "entry " << k;
    // Row 1 first, each row from column 1: row 0 and column 0 stay out.
    EXPECT_EQ(file.substr(786), bytes({1, 2, 3, 4, 255, 0}));
}

struct size_case {
    std::int16_t width, height;
    std::string size_bytes;  // offsets 12..15
};

TEST(TgaWriter, SizeFieldsAreLittleEndianAndTheFileHoldsNothingElse) {
    const std::vector<size_case> cases = {
        {300, 200, bytes({0x2C, 0x01, 0xC8, 0x00})},
        {5, 0, bytes({0x05, 0x00, 0x00, 0x00})},
        {1, 1, bytes({0x01, 0x00, 0x01, 0x00})},
        {1499, 1499, bytes({0xDB, 0x05, 0xDB, 0x05})},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        small_grid grid(c.height, c.width);
        for (int i = 1; i <= c.height; ++i)
            for (int j = 1; j <= c.width; ++j) grid.cells[i][j] = 255;
        const std::string file = write_image(c.height, c.width, grid);
        ASSERT_EQ(file.size(), 786u + static_cast<std::size_t>(c.width) * c.height);
        EXPECT_EQ(file.substr(12, 4), c.size_bytes);
        EXPECT_EQ(file.substr(786), std::string(file.size() - 786, '\xFF'))
            << "a void grid gives white pixels only";
    }
}

}  // namespace
