// The reference model of the end-to-end tests: DEM text written by hand, read
// back by columns, and the images and report that the converter must give.
#include "dem_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numeric/extended.h"
#include "support.h"

namespace model {

using support::d24;
using support::i6;
using support::right;

namespace {

// Overwrites as many bytes as `text` has. The block keeps its length only while the field ends
// inside it.
void put(std::string& block, std::size_t at, const std::string& text) { block.replace(at, text.size(), text); }

// strtod takes E but not D for an exponent: unchanged, "0.254D+03" would stop at the D and give
// 0.254 instead of 254.
double dem_real(std::string text) {
    for (char& c : text)
        if (c == 'D') c = 'E';
    return std::strtod(text.c_str(), nullptr);
}

// Truncates toward zero, then keeps the low 16 bits: 70000.9 becomes 70000 and then 4464. The
// truncated value must fit a long long.
std::int16_t truncated16(double v) { return static_cast<std::int16_t>(static_cast<long long>(std::trunc(v))); }
std::int16_t max_elev(const dem_info& d) { return truncated16(d.max); }
// The subtraction is done in int and wraps only on the way back: 30000 less -30000 is 60000,
// stored as -5536.
std::int16_t elev_range(const dem_info& d) {
    return static_cast<std::int16_t>(truncated16(d.max) - truncated16(d.min));
}

extended ext(int v) { return extended(static_cast<std::int32_t>(v)); }

// An image-ordered grid: cell (i, j), row 1 the first sample, column 1 the
// first profile; created void like the converter's grids.
struct grid {
    int rows, cols;  // data rows 1..rows, columns 1..cols
    // Two spare rows, 0 and rows + 1, and a spare column 0. They keep the 1-based indices in
    // bounds and give `repair` void cells to read past the data. Negative sizes count as 0.
    std::vector<std::vector<unsigned char>> cell;
    grid(int r, int c)
        : rows(r), cols(c),
          cell(static_cast<std::size_t>(std::max(r, 0)) + 2,
               std::vector<unsigned char>(static_cast<std::size_t>(std::max(c, 0)) + 1, 255)) {}
    unsigned char& at(int i, int j) { return cell[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; }
};

// The longest profile sets the height, and a shorter one leaves 255 in the rows above its last
// sample's row number. Needs at least `count` profiles.
grid image_grid(const dem_info& d) {
    int height = 0;
    for (const auto& p : d.profiles) height = std::max(height, static_cast<int>(p.size()));
    const gray_scale gray(d);
    grid g(height, d.count);
    for (int j = 1; j <= d.count; ++j) {
        const auto& p = d.profiles[static_cast<std::size_t>(j - 1)];
        for (std::size_t i = 1; i <= p.size(); ++i) g.at(static_cast<int>(i), j) = gray(p[i - 1]);
    }
    return g;
}

// The repair of a stitch half: the first row dropped (column R stays where it
// is), then each row stretched over its void lead and lag, the source column
// of each cell worked out in extended precision.
void repair(grid& g) {
    const int R = g.cols;
    // Ascending i moves each row before it is overwritten, and the last pass reads the spare row
    // rows + 1. Row 1 ends up with old row 2 in columns 1 to R - 1, but its own old value in
    // column R.
    for (int i = 0; i <= g.rows; ++i)
        for (int j = 0; j <= R - 1; ++j) g.at(i, j) = g.at(i + 1, j);
    g.rows = std::max(g.rows - 1, 0);
    for (int i = 1; i <= g.rows; ++i) {
        int lead = 0;
        while (lead < R && g.at(i, lead + 1) == 255) ++lead;
        // Counts every void after the lead, also those between data cells, and is not counted
        // again once the lead has been stretched.
        int lag = 0;
        for (int j = lead + 1; j <= R; ++j) lag += g.at(i, j) == 255;
        if (lead > 0) {
            // Sources run from lead + 1 to R: with R = 10 and lead = 4, j = 1 gives 0.5 + 5,
            // column 5, and j = 10 gives column 10. The source is never left of j, so ascending
            // order reads cells not yet overwritten. In an all-void row lead is R, each source is
            // column R, and the row stays void.
            for (int j = 1; j <= R; ++j) {
                const extended q = ext(j) / ext(R);
                const extended p = q * ext(R - lead - 1);
                const extended s = p + ext(lead + 1);
                g.at(i, j) = g.at(i, static_cast<int>(s.truncated()));
            }
        }
        if (lag > 0) {
            // Here the source is never right of j, hence the descending order. With R = 10 and lag
            // = 2, j = 10 reads column 8 (8.8) and j = 1 column 1 (1.6). When lag exceeds half of
            // R, j = 1 gives 0 and takes the void of spare column 0.
            for (int j = R; j >= 1; --j) {
                const extended q = ext(j + 1) / ext(R);
                const extended p = q * ext(R - lag);
                g.at(i, j) = g.at(i, static_cast<int>(p.truncated()));
            }
        }
    }
}

// An 18-byte header for a colour-mapped image with 8-bit pixels, sizes low byte first, then 256
// gray entries of three bytes, so a pixel's index is its gray. Pixels start at 18 + 768 = 786. Row
// 1 goes first, which TGA places at the bottom with a descriptor of 0.
std::string tga_of(grid& g, int width, int height) {
    std::string t = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0,
                     static_cast<char>(width & 0xFF), static_cast<char>((width >> 8) & 0xFF),
                     static_cast<char>(height & 0xFF), static_cast<char>((height >> 8) & 0xFF), 8, 0};
    for (int k = 0; k < 256; ++k) t.append(3, static_cast<char>(k));
    for (int i = 1; i <= height; ++i)
        for (int j = 1; j <= width; ++j) t += static_cast<char>(g.at(i, j));
    return t;
}

}  // namespace

// ---------------------------------------------------------------- writing

std::string make_dem(const dem_plan& s) {
    // Each offset is where the previous field ends, for example 168 + 15 * 24 = 528 and 546 + 8 *
    // 24 = 738. `parse_dem` reads the same columns, so both must change together.
    std::string a(1024, ' ');
    put(a, 0, s.quad);
    put(a, 144, i6(1) + i6(1) + i6(0) + i6(0));
    for (int k = 0; k < 15; ++k) put(a, 168 + 24 * static_cast<std::size_t>(k), d24(0));
    put(a, 528, i6(3) + i6(2) + i6(4));
    const double corners[8] = {-421200, 122400, -421200, 122430, -421170, 122430, -421170, 122400};
    for (int k = 0; k < 8; ++k) put(a, 546 + 24 * static_cast<std::size_t>(k), d24(corners[k]));
    // A text, when given, replaces the number, so a plan can fix the exact spelling of an
    // elevation.
    const std::string lo = s.min_text.empty() ? d24(s.min) : right(s.min_text, 24);
    const std::string hi = s.max_text.empty() ? d24(s.max) : right(s.max_text, 24);
    put(a, 738, lo);
    put(a, 762, hi);
    put(a, 786, d24(0));
    put(a, 810, i6(0) + "0.300000E+010.300000E+010.100000E+01");
    // -1000000 stands for the real number of profiles; another value is written as it is, even if
    // it disagrees with them.
    const long count = s.count == -1000000 ? static_cast<long>(s.profiles.size()) : s.count;
    put(a, 852, i6(1) + i6(count));

    std::string dem = a;
    for (std::size_t p = 0; p < s.profiles.size(); ++p) {
        const std::vector<int>& el = s.profiles[p];
        // A non-empty `claimed` needs an entry for each profile; it changes the number written,
        // not the elevations that follow.
        const long n = s.claimed.empty() ? static_cast<long>(el.size()) : s.claimed[p];
        std::string b = i6(1) + i6(static_cast<long>(p) + 1) + i6(n) + i6(1) +
                        d24(-421200.0 + 3.0 * static_cast<double>(p)) + d24(122400) + d24(0) + d24(s.min) +
                        d24(s.max);
        for (int e : el) {
            // Six-byte values don't fit the last four bytes of a block. After the 144 leading
            // bytes, 146 elevations reach 1020, so the 147th starts the next block.
            if (b.size() % 1024 == 1020) b += "    ";
            b += i6(e);
        }
        b.resize((b.size() + 1023) / 1024 * 1024, ' ');
        dem += b;
    }
    return dem;
}

// Steps of 3 along a profile and 7 between profiles: lengths {2, 3} from 10 give {10, 13} and {17,
// 20, 23}.
std::vector<std::vector<int>> ramps(const std::vector<int>& lengths, int first) {
    std::vector<std::vector<int>> profiles;
    for (std::size_t p = 0; p < lengths.size(); ++p) {
        std::vector<int> el;
        for (int k = 0; k < lengths[p]; ++k) el.push_back(first + 3 * k + 7 * static_cast<int>(p));
        profiles.push_back(el);
    }
    return profiles;
}

dem_plan plan(std::vector<std::vector<int>> profiles, double min, double max) {
    dem_plan s;
    s.profiles = std::move(profiles);
    s.min = min;
    s.max = max;
    return s;
}

// A shorter last piece gets its line end too.
std::string with_eol_after_blocks(const std::string& dem, const std::string& eol) {
    std::string out;
    for (std::size_t at = 0; at < dem.size(); at += 1024) out += dem.substr(at, 1024) + eol;
    return out;
}

// ---------------------------------------------------------------- reading

dem_info parse_dem(const std::string& file) {
    std::string s;
    // Line ends go first, since all offsets below count bytes without them.
    for (char c : file)
        if (c != '\r' && c != '\n') s += c;
    dem_info d;
    d.name_field = s.substr(0, 144);
    d.ground_units = std::stoi(s.substr(528, 6));
    d.elev_units = std::stoi(s.substr(534, 6));
    for (int k = 0; k < 8; ++k) d.corners[k] = dem_real(s.substr(546 + 24 * static_cast<std::size_t>(k), 24));
    d.min = dem_real(s.substr(738, 24));
    d.max = dem_real(s.substr(762, 24));
    d.count = std::stoi(s.substr(858, 6));
    std::size_t at = 1024;
    for (int p = 0; p < d.count; ++p) {
        const int n = std::stoi(s.substr(at + 12, 6));
        std::vector<std::int16_t> el;
        std::size_t pos = at + 144;
        for (int k = 0; k < n; ++k) {
            // Skips the four blanks that `make_dem` leaves. `pos` gives the place in the block
            // because each record starts on a multiple of 1024.
            if (pos % 1024 == 1020) pos += 4;
            el.push_back(static_cast<std::int16_t>(std::stoi(s.substr(pos, 6))));
            pos += 6;
        }
        d.profiles.push_back(el);
        at = (pos + 1023) / 1024 * 1024;
    }
    return d;
}

// ---------------------------------------------------------------- the model

gray_scale::gray_scale(std::int16_t maxelev, std::int16_t range) {
    if (range == 0) return;  // a flat header: slope and intercept 0
    const extended top = ext(254);
    const extended q = top / extended(range);
    slope = q.to_float();
    // Uses the unrounded quotient, not the float slope: a maximum and range of 7 give an intercept
    // of -2^-56, not 0.
    const extended product = extended(maxelev) * q;
    intercept = (top - product).to_float();
}

gray_scale::gray_scale(const dem_info& d) : gray_scale(max_elev(d), elev_range(d)) {}

unsigned char gray_scale::operator()(std::int16_t e) const {
    const extended product = extended(e) * extended(slope);
    const extended v = product + extended(intercept);
    // Keeps the low 8 bits without clamping. With slope 1 and intercept 0, 300 becomes 44 and -1
    // becomes 255, which `repair` takes for void.
    return static_cast<unsigned char>(v.truncated() & 0xFF);
}

std::string mode1_tga(const dem_info& d) {
    grid g = image_grid(d);
    return tga_of(g, g.cols, g.rows);
}

std::string mode2_tga(const dem_info& left, const dem_info& right) {
    grid a = image_grid(left);
    grid b = image_grid(right);
    repair(a);
    repair(b);
    const int width = a.cols + b.cols;
    grid c(std::max(a.rows, b.rows), width);
    for (int i = 1; i <= a.rows; ++i)
        for (int j = 1; j <= a.cols; ++j) c.at(i, j) = a.at(i, j);
    for (int i = 1; i <= b.rows; ++i)
        for (int j = 1; j <= b.cols; ++j) c.at(i, a.cols + j) = b.at(i, j);
    // The left half sets the height: extra rows of a taller right half are dropped, and a shorter
    // one leaves 255.
    return tga_of(c, width, a.rows);
}

// The unsigned casts stop bytes from 128 up turning negative; 300 is stored as 44 and 1, read as
// 44 + 256.
int tga_width(const std::string& t) { return static_cast<unsigned char>(t[12]) | static_cast<unsigned char>(t[13]) << 8; }
int tga_height(const std::string& t) { return static_cast<unsigned char>(t[14]) | static_cast<unsigned char>(t[15]) << 8; }
int pixel(const std::string& t, int i, int j) {
    return static_cast<unsigned char>(t[786 + static_cast<std::size_t>((i - 1) * tga_width(t) + (j - 1))]);
}

std::string header_report(const dem_info& d) {
    char name[150] = {};
    std::memcpy(name, d.name_field.data(), 144);
    const int length = static_cast<int>(std::strlen(name));
    // Starts at the last byte but one and stops before byte 0, so both end bytes survive. "ABC"
    // and 141 blanks shows as "ABC", the blank at 143 hidden behind zeros; all blanks shows as one
    // blank.
    for (int i = length - 2; i >= 1; --i) {
        if (!std::strchr("\t\n\v\f\r ", name[i]) || name[i] == '\0') break;
        name[i] = '\0';
    }
    std::string text;
    char line[400];
    // snprintf returns the full length even when it cuts the text, so a line must stay under 400
    // characters.
    auto add = [&](int n) { text.append(line, static_cast<std::size_t>(n)); };
    add(std::snprintf(line, sizeof line, "\nQuad name field: %s\n", name));
    add(std::snprintf(line, sizeof line, "\nUnits code (ground planametric coordinates): %i\n", d.ground_units));
    add(std::snprintf(line, sizeof line, "Units code (elevation coordinates): %i\n\n", d.elev_units));
    text += "Ground coordinates of 4 corners of DEM: (in arc-seconds) \n";
    for (int k = 0; k < 4; ++k) add(std::snprintf(line, sizeof line, "  %.4f  %.4f\n", d.corners[2 * k + 1], d.corners[2 * k]));
    const gray_scale scale(d);
    add(std::snprintf(line, sizeof line, "\nMinimum elevation: %i\n", truncated16(d.min)));
    add(std::snprintf(line, sizeof line, "Maximum elevation: %i\n", max_elev(d)));
    add(std::snprintf(line, sizeof line, "Elevation range: %i\n", elev_range(d)));
    add(std::snprintf(line, sizeof line, "Colormap slope value: %.5f\n", static_cast<double>(scale.slope)));
    add(std::snprintf(line, sizeof line, "Colormap intercept value: %.5f\n", static_cast<double>(scale.intercept)));
    return text + "rows is:  " + std::to_string(d.count) + "\n";
}

// The longest profile, which is the image height; the "rows" line of the report holds the profile
// count, the image width.
std::string columns_line(const dem_info& d) {
    std::size_t longest = 0;
    for (const auto& p : d.profiles) longest = std::max(longest, p.size());
    return "columns is  :" + std::to_string(longest) + "\n\n";
}

}  // namespace model
