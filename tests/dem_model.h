// The end-to-end tests' own view of a DEM: text written by hand, a file read
// back by its byte columns, and the reference images and report built from it.
#ifndef ORVELAN_TESTS_DEM_MODEL_H
#define ORVELAN_TESTS_DEM_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace model {

// ---------------------------------------------------------------- writing
// A DEM of record A and records B in 1024-byte blocks, no line ends.
struct dem_plan {
    std::vector<std::vector<int>> profiles;
    double min = 0, max = 254;
    std::string min_text, max_text;  // replace the header reals when set
    long count = -1000000;           // the header's profile count; default: profiles.size()
    std::vector<long> claimed;       // field 3 of each profile; default: its true length
    std::string quad = "HAND MADE TEST DEM";
};
std::string make_dem(const dem_plan& plan);

// Profiles of the given lengths whose elevations are `first + 3 * sample + 7 * profile`.
std::vector<std::vector<int>> ramps(const std::vector<int>& lengths, int first = 0);
dem_plan plan(std::vector<std::vector<int>> profiles, double min, double max);
// `dem` with `eol` after every 1024-byte block.
std::string with_eol_after_blocks(const std::string& dem, const std::string& eol);

// ---------------------------------------------------------------- reading
// Record A fields by byte position, each record B from a block start,
// elevations in I6 fields, 146 in a profile's first block and 170 in each
// further one. Line ends between blocks are dropped.
struct dem_info {
    std::string name_field;
    int ground_units = 0, elev_units = 0;
    double corners[8] = {};
    double min = 0, max = 0;
    int count = 0;
    std::vector<std::vector<std::int16_t>> profiles;
};
dem_info parse_dem(const std::string& file);

// ---------------------------------------------------------------- the model
// The gray scale of a header, one extended-precision operation per step (the
// project's software type, the same bits on every machine), and the level of
// one elevation.
struct gray_scale {
    float slope = 0, intercept = 0;
    gray_scale(std::int16_t maxelev, std::int16_t range);
    explicit gray_scale(const dem_info& d);
    unsigned char operator()(std::int16_t e) const;
};

// The whole TGA file of mode 1 on one DEM, and of mode 2 on two: each half
// loses its first row and has every row stretched over its void lead and lag.
std::string mode1_tga(const dem_info& d);
std::string mode2_tga(const dem_info& left, const dem_info& right);

int tga_width(const std::string& tga);
int tga_height(const std::string& tga);
// Pixel (row i from the bottom, column j from the left), both from 1.
int pixel(const std::string& tga, int i, int j);

// The header pass's report of a DEM, from the quad name to "rows is", and the
// line of the longest profile that follows it.
std::string header_report(const dem_info& d);
std::string columns_line(const dem_info& d);

}  // namespace model

#endif
