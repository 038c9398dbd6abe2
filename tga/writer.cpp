// The TGA writer: an 18-byte header for an uncompressed colour-mapped image,
// a 256-entry gray ramp, then the pixel rows, bottom row first.
#include "orvelan.h"

namespace {

// TGA header fields, one byte each, in file order.
enum header_field {
    IDLengthByte, ColorMapTypeByte, ImageTypeByte, CMapStartByte1, CMapStartByte2,
    CMapLengthByte1, CMapLengthByte2, CMapDepthByte, XOffsetByte1, XOffsetByte2,
    YOffsetByte1, YOffsetByte2, WidthByte1, WidthByte2, HeightByte1, HeightByte2,
    PixelDepthByte, ImageDescriptorByte
};

using TGAHEADER = unsigned char[limits::kTgaHeaderBytes];

// No identification field; a colour map of 256 24-bit entries from index 0;
// image type 1 (uncompressed, colour-mapped); origin at the lower left, so
// grid row 1 is the bottom row of the picture; 8 bits per pixel.
constexpr TGAHEADER kFixedHeader = {
    /* IDLengthByte */ 0,  /* ColorMapTypeByte */ 1, /* ImageTypeByte */ 1,
    /* CMapStart */ 0, 0,  /* CMapLength 256 */ 0x00, 0x01, /* CMapDepthByte */ 24,
    /* XOffset */ 0, 0,    /* YOffset */ 0, 0,
    /* Width */ 0, 0,      /* Height */ 0, 0,
    /* PixelDepthByte */ 8, /* ImageDescriptorByte */ 0,
};

}  // namespace

void orvelan::WriteHeaderData(file::out_file& outfile1, std::int16_t r, std::int16_t c) {
    TGAHEADER Header;
    for (int k = 0; k < limits::kTgaHeaderBytes; ++k) Header[k] = kFixedHeader[k];
    const auto width = static_cast<std::uint16_t>(c);
    const auto height = static_cast<std::uint16_t>(r);
    Header[WidthByte1] = static_cast<unsigned char>(width & 0xFF);
    Header[WidthByte2] = static_cast<unsigned char>(width >> 8);
    Header[HeightByte1] = static_cast<unsigned char>(height & 0xFF);
    Header[HeightByte2] = static_cast<unsigned char>(height >> 8);
    // The header is what makes the file an image for every reader: it goes
    // in last, so that a file cut short by a kill or a full disk is never
    // taken for a whole picture.
    static_assert(limits::kTgaHeaderBytes <= file::out_file::kMaxLast, "the header is held whole");
    outfile1.write_last(Header, limits::kTgaHeaderBytes);

    // Entry k is gray k: 0 black, 255 (the void value) white.
    for (int k = 0; k < limits::kColourMapEntries; ++k) {
        const auto level = static_cast<unsigned char>(k);
        outfile1.put(level);
        outfile1.put(level);
        outfile1.put(level);
    }
}

void orvelan::Write_to_File(file::out_file& outfile1, std::int16_t array_limit3,
                            std::int16_t rows3, unsigned char** some_array) {
    if (rows3 < 1) return;
    for (int i = 1; i <= array_limit3; ++i)
        outfile1.write(some_array[i] + 1, static_cast<std::size_t>(rows3));
}
