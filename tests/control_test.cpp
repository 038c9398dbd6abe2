// End-to-end runs of the real converter with answers piped on standard input:
// the dialogue, mode-1 images, mode-2 stitches, the errors that end a run, and
// a table of hostile DEMs. Expected images are computed here from the DEM's
// own columns, not from the converter's code.
//
// With ORVELAN_VALGRIND set to a valgrind command prefix, every converter run
// goes through it, and the console text and image bytes must still be those
// of a plain run: the converter's extended precision is computed in software.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "run_status.h"
#include "support.h"

namespace {

using support::d24;
using support::i6;
using support::right;
using support::run_result;
using support::temp_dir;

// ---------------------------------------------------------------------------
// Running the converter, directly or under valgrind.

bool under_valgrind() {
    const char* prefix = std::getenv("ORVELAN_VALGRIND");
    return prefix && *prefix;
}

int guard_seconds() { return under_valgrind() ? 120 : 10; }

// ORVELAN_CONVERTER is the command that starts another build of the
// converter, its words separated by blanks: a dynamically linked build for
// memcheck, or a cross build with the emulator that runs it ("qemu-aarch64
// -L /usr/aarch64-linux-gnu build-aarch64/orvelan2", "wine64 orvelan2.exe").
std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<std::string> converter_command() {
    const char* other = std::getenv("ORVELAN_CONVERTER");
    if (other && *other) return words_of(other);
    return {support::converter_binary()};
}

// ORVELAN_PLATFORM=windows: the converter is a Windows build (under wine),
// where the system itself differs in two ways that the tests say and allow
// for: it drops trailing blanks from file names, and it has no FIFOs.
bool windows_converter() {
    const char* platform = std::getenv("ORVELAN_PLATFORM");
    return platform && std::string(platform) == "windows";
}

void platform_note(const char* what) { std::printf("[   NOTE   ] on Windows %s\n", what); }

// The converter binary itself, the last word of its command.
std::string converter_path() { return converter_command().back(); }

std::vector<std::string> converter_argv() {
    std::vector<std::string> argv;
    if (under_valgrind()) argv = words_of(std::getenv("ORVELAN_VALGRIND"));
    for (const std::string& word : converter_command()) argv.push_back(word);
    return argv;
}

// Memcheck cannot replace malloc in a statically linked program and reports
// glibc's own start-up as errors: such a binary cannot be checked. An ELF
// file without a program interpreter is linked statically.
bool statically_linked(const std::string& path) {
    const std::string elf = support::read_file(path);
    if (elf.size() < sizeof(Elf64_Ehdr) || elf.compare(0, 4, ELFMAG) != 0) return false;
    Elf64_Ehdr header;
    std::memcpy(&header, elf.data(), sizeof header);
    for (unsigned k = 0; k < header.e_phnum; ++k) {
        Elf64_Phdr program;
        const std::size_t at = header.e_phoff + k * static_cast<std::size_t>(header.e_phentsize);
        if (at + sizeof program > elf.size()) return false;
        std::memcpy(&program, elf.data() + at, sizeof program);
        if (program.p_type == PT_INTERP) return false;
    }
    return true;
}

// Under memcheck every test but this one stands aside when the converter
// cannot be checked, so that the one failure says why.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool impossible = under_valgrind() && statically_linked(converter_path());
        if (impossible) GTEST_SKIP() << "the converter is linked statically; see Memcheck.ConverterCanBeChecked";
    }
};
class Dialogue : public EndToEnd {};
class ModeOne : public EndToEnd {};
class ModeTwo : public EndToEnd {};

TEST(Memcheck, ConverterCanBeChecked) {
    if (!under_valgrind()) GTEST_SKIP() << "ORVELAN_VALGRIND is not set";
    EXPECT_FALSE(statically_linked(converter_path()))
        << converter_path() << " is linked statically: valgrind cannot replace its malloc and reports "
        << "glibc's start-up as errors, so no verdict of memcheck means anything. Run memcheck on a "
        << "dynamically linked build (ORVELAN_CONVERTER=path).";
}

run_result convert(const std::string& answers, const std::string& cwd) {
    run_result r = support::run(converter_argv(), answers, cwd, guard_seconds());
    EXPECT_FALSE(r.timed_out) << "the converter hung; answers: " << answers;
    EXPECT_NE(r.status, 99) << "valgrind found errors:\n" << r.err;
    return r;
}

std::size_t file_size(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(st.st_size);
}

// The line that says why a run ended early: the last on standard error, after
// the reasons of any refused names, while standard output ends with the
// closing lines. "" when the run did not end so.
std::string error_line(const run_result& r) {
    const std::string closing = "\nPress any key to continue\nDone\n";
    if (r.out.size() < closing.size() || r.out.compare(r.out.size() - closing.size(), closing.size(), closing) != 0)
        return "";
    if (r.err.size() < 2 || r.err.back() != '\n') return "";
    const std::size_t start = r.err.rfind('\n', r.err.size() - 2) + 1;
    for (std::size_t at = 0; at < start; at = r.err.find('\n', at) + 1)
        if (r.err.compare(at, 13, "Cannot open \"") != 0) return "";
    return r.err.substr(start, r.err.size() - 1 - start);
}

// ---------------------------------------------------------------------------
// DEM text written by hand: record A and records B in 1024-byte blocks.

void put(std::string& block, std::size_t at, const std::string& text) { block.replace(at, text.size(), text); }

struct dem_plan {
    std::vector<std::vector<int>> profiles;
    double min = 0, max = 254;
    std::string min_text, max_text;  // replace the header reals when set
    long count = -1000000;           // the header's profile count; default: profiles.size()
    std::vector<long> claimed;       // field 3 of each profile; default: its true length
    std::string quad = "HAND MADE TEST DEM";
};

std::string make_dem(const dem_plan& s) {
    std::string a(1024, ' ');
    put(a, 0, s.quad);
    put(a, 144, i6(1) + i6(1) + i6(0) + i6(0));
    for (int k = 0; k < 15; ++k) put(a, 168 + 24 * k, d24(0));
    put(a, 528, i6(3) + i6(2) + i6(4));
    const double corners[8] = {-421200, 122400, -421200, 122430, -421170, 122430, -421170, 122400};
    for (int k = 0; k < 8; ++k) put(a, 546 + 24 * k, d24(corners[k]));
    std::string lo = s.min_text.empty() ? d24(s.min) : right(s.min_text, 24);
    std::string hi = s.max_text.empty() ? d24(s.max) : right(s.max_text, 24);
    put(a, 738, lo);
    put(a, 762, hi);
    put(a, 786, d24(0));
    put(a, 810, i6(0) + "0.300000E+010.300000E+010.100000E+01");
    long count = s.count == -1000000 ? static_cast<long>(s.profiles.size()) : s.count;
    put(a, 852, i6(1) + i6(count));

    std::string dem = a;
    for (std::size_t p = 0; p < s.profiles.size(); ++p) {
        const std::vector<int>& el = s.profiles[p];
        long n = s.claimed.empty() ? static_cast<long>(el.size()) : s.claimed[p];
        std::string b = i6(1) + i6(static_cast<long>(p) + 1) + i6(n) + i6(1) +
                        d24(-421200.0 + 3.0 * static_cast<double>(p)) + d24(122400) + d24(0) + d24(s.min) +
                        d24(s.max);
        for (int e : el) {
            if (b.size() % 1024 == 1020) b += "    ";
            b += i6(e);
        }
        b.resize((b.size() + 1023) / 1024 * 1024, ' ');
        dem += b;
    }
    return dem;
}

// Profiles of the given lengths whose elevations are `first + 3 * sample + 7 * profile`.
std::vector<std::vector<int>> ramps(const std::vector<int>& lengths, int first = 0) {
    std::vector<std::vector<int>> profiles;
    for (std::size_t p = 0; p < lengths.size(); ++p) {
        std::vector<int> el;
        for (int k = 0; k < lengths[p]; ++k) el.push_back(first + 3 * k + 7 * static_cast<int>(p));
        profiles.push_back(el);
    }
    return profiles;
}

// ---------------------------------------------------------------------------
// Reading a DEM by its columns: record A fields by byte position, each record
// B from a block start, elevations in I6 fields, 146 in a profile's first
// block and 170 in each further one. Line ends between blocks are dropped.

struct dem_info {
    std::string name_field;
    int ground_units = 0, elev_units = 0;
    double corners[8] = {};
    double min = 0, max = 0;
    int count = 0;
    std::vector<std::vector<std::int16_t>> profiles;
};

double dem_real(std::string text) {
    for (char& c : text)
        if (c == 'D') c = 'E';
    return std::strtod(text.c_str(), nullptr);
}

dem_info parse_dem(const std::string& file) {
    std::string s;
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
        int n = std::stoi(s.substr(at + 12, 6));
        std::vector<std::int16_t> el;
        std::size_t pos = at + 144;
        for (int k = 0; k < n; ++k) {
            if (pos % 1024 == 1020) pos += 4;
            el.push_back(static_cast<std::int16_t>(std::stoi(s.substr(pos, 6))));
            pos += 6;
        }
        d.profiles.push_back(el);
        at = (pos + 1023) / 1024 * 1024;
    }
    return d;
}

std::int16_t truncated16(double v) { return static_cast<std::int16_t>(static_cast<long long>(std::trunc(v))); }
std::int16_t max_elev(const dem_info& d) { return truncated16(d.max); }
std::int16_t elev_range(const dem_info& d) {
    return static_cast<std::int16_t>(truncated16(d.max) - truncated16(d.min));
}

// ---------------------------------------------------------------------------
// The gray scale and the gray mapping, one rounded operation per step. Real is
// long double for the converter's 80-bit arithmetic, double for what it does
// under valgrind.

template <class Real>
struct gray_scale {
    float slope = 0, intercept = 0;
    gray_scale(std::int16_t maxelev, std::int16_t range) {
        if (range == 0) return;  // a flat header: slope and intercept 0
        Real q = Real(254) / Real(range);
        slope = static_cast<float>(q);
        Real product = Real(maxelev) * q;
        intercept = static_cast<float>(Real(254) - product);
    }
    explicit gray_scale(const dem_info& d) : gray_scale(max_elev(d), elev_range(d)) {}
    unsigned char operator()(std::int16_t e) const {
        Real v = Real(e) * Real(slope);
        v = v + Real(intercept);
        return static_cast<unsigned char>(static_cast<long long>(v) & 0xFF);
    }
};

// An image-ordered grid: cell (i, j), row 1 the first sample, column 1 the
// first profile; created void like the converter's grids.
struct grid {
    int rows, cols;  // data rows 1..rows, columns 1..cols
    std::vector<std::vector<unsigned char>> cell;
    grid(int r, int c) : rows(r), cols(c), cell(static_cast<std::size_t>(std::max(r, 0)) + 2,
                                                 std::vector<unsigned char>(static_cast<std::size_t>(std::max(c, 0)) + 1, 255)) {}
    unsigned char& at(int i, int j) { return cell[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; }
};

template <class Real>
grid image_grid(const dem_info& d) {
    int height = 0;
    for (const auto& p : d.profiles) height = std::max(height, static_cast<int>(p.size()));
    gray_scale<Real> gray(d);
    grid g(height, d.count);
    for (int j = 1; j <= d.count; ++j) {
        const auto& p = d.profiles[static_cast<std::size_t>(j - 1)];
        for (std::size_t i = 1; i <= p.size(); ++i) g.at(static_cast<int>(i), j) = gray(p[i - 1]);
    }
    return g;
}

// The repair of a stitch half: the first row dropped (column R stays where it
// is), then each row stretched over its void lead and lag.
template <class Real>
void repair(grid& g) {
    const int R = g.cols;
    for (int i = 0; i <= g.rows; ++i)
        for (int j = 0; j <= R - 1; ++j) g.at(i, j) = g.at(i + 1, j);
    g.rows = std::max(g.rows - 1, 0);
    for (int i = 1; i <= g.rows; ++i) {
        int lead = 0;
        while (lead < R && g.at(i, lead + 1) == 255) ++lead;
        int lag = 0;
        for (int j = lead + 1; j <= R; ++j) lag += g.at(i, j) == 255;
        if (lead > 0) {
            for (int j = 1; j <= R; ++j) {
                Real q = Real(j) / Real(R);
                Real p = q * Real(R - lead - 1);
                Real s = p + Real(lead + 1);
                g.at(i, j) = g.at(i, static_cast<int>(s));
            }
        }
        if (lag > 0) {
            for (int j = R; j >= 1; --j) {
                Real q = Real(j + 1) / Real(R);
                Real p = q * Real(R - lag);
                g.at(i, j) = g.at(i, static_cast<int>(p));
            }
        }
    }
}

std::string tga_of(grid& g, int width, int height) {
    std::string t = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0,
                     static_cast<char>(width & 0xFF), static_cast<char>((width >> 8) & 0xFF),
                     static_cast<char>(height & 0xFF), static_cast<char>((height >> 8) & 0xFF), 8, 0};
    for (int k = 0; k < 256; ++k) t.append(3, static_cast<char>(k));
    for (int i = 1; i <= height; ++i)
        for (int j = 1; j <= width; ++j) t += static_cast<char>(g.at(i, j));
    return t;
}

template <class Real>
std::string mode1_tga(const dem_info& d) {
    grid g = image_grid<Real>(d);
    return tga_of(g, g.cols, g.rows);
}

template <class Real>
std::string mode2_tga(const dem_info& left, const dem_info& right) {
    grid a = image_grid<Real>(left);
    grid b = image_grid<Real>(right);
    repair<Real>(a);
    repair<Real>(b);
    const int width = a.cols + b.cols;
    grid c(std::max(a.rows, b.rows), width);
    for (int i = 1; i <= a.rows; ++i)
        for (int j = 1; j <= a.cols; ++j) c.at(i, j) = a.at(i, j);
    for (int i = 1; i <= b.rows; ++i)
        for (int j = 1; j <= b.cols; ++j) c.at(i, a.cols + j) = b.at(i, j);
    return tga_of(c, width, a.rows);
}

int tga_width(const std::string& t) { return static_cast<unsigned char>(t[12]) | static_cast<unsigned char>(t[13]) << 8; }
int tga_height(const std::string& t) { return static_cast<unsigned char>(t[14]) | static_cast<unsigned char>(t[15]) << 8; }
// Pixel (row i from the bottom, column j from the left), both from 1.
int pixel(const std::string& t, int i, int j) {
    return static_cast<unsigned char>(t[786 + static_cast<std::size_t>((i - 1) * tga_width(t) + (j - 1))]);
}

// ---------------------------------------------------------------------------
// The console texts of a run.

std::string banner() {
    const std::string edge(49, '*');
    const std::string blank = "*" + std::string(47, ' ') + "*";
    const char* lines[16] = {
        nullptr, nullptr, "*           Welcome to ORVELAN2.                *", nullptr,
        // The program's own attribution lines.
        "*   A console converter from USGS DEM ASCII     *",
        "*   elevation files to 8-bit gray TGA images,   *",
        "*   one gray level for every sample.            *", nullptr,
        "*   The program accepts as input both native    *",
        "*   1:250,000 DEM files and files of arbitrary  *",
        "*   size converted by KELDAMOR.  The maximum    *",
        "*   allowable file size is rows x 1500 pixels.  *", nullptr,
        "*   Follow the prompts to convert DEMS to TGAs  *", nullptr, nullptr};
    std::string text;
    for (int k = 0; k < 16; ++k) {
        std::string body = lines[k] ? lines[k] : (k == 0 || k == 15) ? edge : blank;
        text += (k == 11 ? "        " : "\t") + body + "\n";
    }
    return text + "\n  Press any key to continue\n";
}

const std::string kModePrompt =
    "\nIf you wish to process a single file, enter '1'\n\nIf you wish to stitch two files together, enter '2'\n\n";
const std::string kModeAgain = "You must choose option 1 or 2.  Please try again\n";
const std::string kInputPrompt =
    "\n\nInput the name of the input DEM file\n\nPlease type in the complete file name including the directory path\n"
    "for example: a:\\infile.dem\n\n";
const std::string kOutputPrompt =
    "\n\nInput the name of the output TGA file\n\nPlease type in the complete file name including the directory path\n"
    "for example: a:\\outfile.tga\n\n";
const std::string kClosing = "Press any key to continue\nDone\n";
// Stands for one line of the converter's own wording (an early end).
const std::string kAnyLine = "\x01";

std::string cannot_open(const std::string& name) { return "**Cannot open" + name + "**\nPlease try again.\n\n"; }

std::string header_report(const dem_info& d) {
    char name[150] = {};
    std::memcpy(name, d.name_field.data(), 144);
    int length = static_cast<int>(std::strlen(name));
    for (int i = length - 2; i >= 1; --i) {
        if (!std::strchr("\t\n\v\f\r ", name[i]) || name[i] == '\0') break;
        name[i] = '\0';
    }
    std::string text;
    char line[400];
    auto add = [&](int n) { text.append(line, static_cast<std::size_t>(n)); };
    add(std::snprintf(line, sizeof line, "\nQuad name field: %s\n", name));
    add(std::snprintf(line, sizeof line, "\nUnits code (ground planametric coordinates): %i\n", d.ground_units));
    add(std::snprintf(line, sizeof line, "Units code (elevation coordinates): %i\n\n", d.elev_units));
    text += "Ground coordinates of 4 corners of DEM: (in arc-seconds) \n";
    for (int k = 0; k < 4; ++k) add(std::snprintf(line, sizeof line, "  %.4f  %.4f\n", d.corners[2 * k + 1], d.corners[2 * k]));
    gray_scale<long double> scale(d);
    add(std::snprintf(line, sizeof line, "\nMinimum elevation: %i\n", truncated16(d.min)));
    add(std::snprintf(line, sizeof line, "Maximum elevation: %i\n", max_elev(d)));
    add(std::snprintf(line, sizeof line, "Elevation range: %i\n", elev_range(d)));
    add(std::snprintf(line, sizeof line, "Colormap slope value: %.5f\n", static_cast<double>(scale.slope)));
    add(std::snprintf(line, sizeof line, "Colormap intercept value: %.5f\n", static_cast<double>(scale.intercept)));
    return text + "rows is:  " + std::to_string(d.count) + "\n";
}

std::string columns_line(const dem_info& d) {
    std::size_t longest = 0;
    for (const auto& p : d.profiles) longest = std::max(longest, p.size());
    return "columns is  :" + std::to_string(longest) + "\n\n";
}

// `expected` matches `actual` where every kAnyLine stands for one non-empty
// line without its line end.
bool transcript_matches(const std::string& expected, const std::string& actual) {
    std::size_t e = 0, a = 0;
    while (e < expected.size()) {
        std::size_t hole = expected.find(kAnyLine, e);
        std::size_t literal = (hole == std::string::npos ? expected.size() : hole) - e;
        if (actual.compare(a, literal, expected, e, literal) != 0) return false;
        a += literal;
        e += literal;
        if (hole == std::string::npos) break;
        std::size_t end = actual.find('\n', a);
        if (end == std::string::npos || end == a) return false;
        a = end;
        e += kAnyLine.size();
    }
    return a == actual.size();
}

// ---------------------------------------------------------------------------
// 1. The dialogue, on the GDAL-written 50 x 40 DEM.

struct dialogue_case {
    const char* what;
    std::string answers;
    // The whole console text; kAnyLine: the line of the converter's wording
    // that says why the run ended early, which goes to standard error.
    std::string expected;
    int status;
    std::string image;           // the file that must hold the finished image, "" for none
    std::vector<std::string> files;  // extra files made beforehand (a copy of the DEM, or junk for out.tga)
    std::vector<std::string> dirs;
};

TEST_F(Dialogue, WholeConsoleTextAndFiles) {
    const std::string dem = support::read_file(support::data_path("geo_50x40.dem"));
    const dem_info info = parse_dem(dem);
    const std::string done = header_report(info) + columns_line(info) + kClosing;
    const std::string start = banner() + kModePrompt;
    const std::string run1 = kInputPrompt + kOutputPrompt + done;
    const std::string name45 = std::string(35, 'n') + ".dem" + "123456";
    const std::string name39 = name45.substr(0, 39);
    const std::string blanks = "  blank name.dem  ";
    const std::string name40 = name45.substr(0, 40);
    const std::string refused = "**Name longer than 39 characters**\nPlease try again.\n\n";
    // 39 + 100 + 7: its first 39 and its last 7 characters both name files.
    const std::string long_line = name39 + std::string(100, 'x') + "/in.dem";
    const std::string zero_in_name("in.dem\0junk", 11);
    const std::string zero_in_45 = std::string("in.dem\0", 7) + std::string(38, 'j');

    const std::vector<dialogue_case> cases = {
        {"mode 1 at once", "1\nin.dem\nout.tga\n", start + run1, 0, "out.tga", {}, {}},
        {"3 gives the message twice", "3\n1\nin.dem\nout.tga\n", start + kModeAgain + kModeAgain + run1, 0, "out.tga", {}, {}},
        {"empty line gives it once", "\n1\nin.dem\nout.tga\n", start + kModeAgain + run1, 0, "out.tga", {}, {}},
        {"x1", "x1\nin.dem\nout.tga\n", start + kModeAgain + run1, 0, "out.tga", {}, {}},
        {"blank then 1", " 1\nin.dem\nout.tga\n", start + kModeAgain + run1, 0, "out.tga", {}, {}},
        {"12 runs mode 1, the 2 unused", "12\nin.dem\nout.tga\n", start + run1, 0, "out.tga", {}, {}},
        {"failed open, then a good one", "1\nmissing.dem\nin.dem\nout.tga\n",
         start + kInputPrompt + cannot_open("missing.dem") + run1, 0, "out.tga", {}, {}},
        {"empty name", "1\n\nin.dem\nout.tga\n", start + kInputPrompt + "**Cannot open**\nPlease try again.\n\n" + run1, 0,
         "out.tga", {}, {}},
        {"45 characters refused at the input prompt", "1\n" + name45 + "\nin.dem\nout.tga\n",
         start + kInputPrompt + refused + run1, 0, "out.tga", {name39}, {}},
        {"45 characters refused at the second input prompt", "2\nin.dem\n" + name45 + "\n",
         start + kInputPrompt + kInputPrompt + refused + kInputPrompt + kAnyLine + "\n" + kClosing, 1, "", {name39}, {}},
        {"45 characters refused at the output prompt", "1\nin.dem\n" + name45 + "\nout.tga\n",
         start + kInputPrompt + kOutputPrompt + refused + kOutputPrompt + done, 0, "out.tga", {name39}, {}},
        {"39 characters taken", "1\n" + name39 + "\nout.tga\n", start + run1, 0, "out.tga", {name39}, {}},
        {"40 characters with CR LF refused", "1\r\n" + name40 + "\r\nin.dem\r\nout.tga\r\n",
         start + kInputPrompt + refused + run1, 0, "out.tga", {name39, name40}, {}},
        {"39 characters with CR LF taken", "1\r\n" + name39 + "\r\nout.tga\r\n", start + run1, 0, "out.tga", {name39}, {}},
        {"a line of 39 + 100 + 7 refused whole", "1\n" + long_line + "\nin.dem\nout.tga\n",
         start + kInputPrompt + refused + run1, 0, "out.tga", {name39}, {}},
        {"a zero byte ends the name", "1\n" + zero_in_name + "\nout.tga\n", start + run1, 0, "out.tga", {}, {}},
        {"a zero byte counts toward the length", "1\n" + zero_in_45 + "\nin.dem\nout.tga\n",
         start + kInputPrompt + refused + run1, 0, "out.tga", {}, {}},
        {"input ends after a refused name", "1\nin.dem\n" + long_line,
         start + kInputPrompt + kOutputPrompt + refused + kOutputPrompt + kAnyLine + "\n" + kClosing, 1, "", {name39}, {}},
        {"blanks in names are kept", "1\n" + blanks + "\n out.tga \n", start + run1, 0,
         windows_converter() ? " out.tga" : " out.tga ", {windows_converter() ? "  blank name.dem" : blanks}, {}},
        {"existing output emptied and rewritten", "1\nin.dem\nout.tga\n", start + run1, 0, "out.tga", {"out.tga"}, {}},
        {"the input's own name as output", "1\nin.dem\nin.dem\n./in.dem\nout.tga\n",
         start + kInputPrompt + kOutputPrompt + cannot_open("in.dem") + kOutputPrompt + cannot_open("./in.dem") + kOutputPrompt +
             done,
         0, "out.tga", {}, {}},
        {"a directory as input", "1\nsub\nin.dem\nout.tga\n", start + kInputPrompt + cannot_open("sub") + run1, 0, "out.tga", {},
         {"sub"}},
        {"last line without a line end", "1\nin.dem\nout.tga", start + run1, 0, "out.tga", {}, {}},
        // The CR ends the first 4096-byte read of standard input, its LF
        // starts the next.
        {"CR LF across two reads", "1" + std::string(4087, 'x') + "\nin.dem\r\nout.tga\n", start + run1, 0, "out.tga", {}, {}},
        {"CR LF line ends", "3\r\n1\r\nin.dem\r\nout.tga\r\n", start + kModeAgain + kModeAgain + run1, 0, "out.tga", {}, {}},
        {"input ends at once", "", start + kAnyLine + "\n" + kClosing, 1, "", {}, {}},
        {"input ends at the mode prompt", "3\n", start + kModeAgain + kModeAgain + kAnyLine + "\n" + kClosing, 1, "", {}, {}},
        {"input ends at the input prompt", "1\n", start + kInputPrompt + kAnyLine + "\n" + kClosing, 1, "", {}, {}},
        {"input ends after a failed open", "1\nmissing.dem\n",
         start + kInputPrompt + cannot_open("missing.dem") + kInputPrompt + kAnyLine + "\n" + kClosing, 1, "", {}, {}},
        {"input ends at the output prompt", "1\nin.dem\n", start + kInputPrompt + kOutputPrompt + kAnyLine + "\n" + kClosing, 1,
         "", {}, {}},
        {"input ends at mode 2's second input prompt", "2\nin.dem\n",
         start + kInputPrompt + kInputPrompt + kAnyLine + "\n" + kClosing, 1, "", {}, {}},
        {"input ends at mode 2's output prompt", "2\r\nin.dem\r\nin.dem\r\n",
         start + kInputPrompt + kInputPrompt + kOutputPrompt + kAnyLine + "\n" + kClosing, 1, "", {}, {}},
    };

    if (windows_converter())
        platform_note("trailing blanks are dropped from a name: \"  blank name.dem  \" opens \"  blank name.dem\"");
    const std::string expected_image = mode1_tga<long double>(info);
    for (const dialogue_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        support::write_file(dir.file("in.dem"), dem);
        for (const std::string& f : c.files)
            support::write_file(dir.file(f), f == "out.tga" ? std::string(100000, 'j') : dem);
        for (const std::string& d : c.dirs) ASSERT_EQ(::mkdir(dir.file(d).c_str(), 0755), 0);

        run_result r = convert(c.answers, dir.path());
        EXPECT_EQ(r.status, c.status);
        // Standard output holds the text without the early end's line, which
        // is all that standard error holds.
        const std::size_t hole = c.expected.find(kAnyLine);
        std::string expected_out = c.expected;
        if (hole != std::string::npos) expected_out.erase(hole, kAnyLine.size() + 1);
        EXPECT_TRUE(r.out == expected_out) << "expected:\n" << expected_out << "\ngot:\n" << r.out;
        // Standard error: a reason for each refused name, then the early end's line.
        std::string expected_err;
        for (std::size_t at = 0; (at = c.expected.find("**Cannot open", at)) != std::string::npos; ++at)
            expected_err += kAnyLine + "\n";
        if (hole != std::string::npos) expected_err += kAnyLine + "\n";
        EXPECT_TRUE(transcript_matches(expected_err, r.err)) << r.err;
        if (c.status == 1) {
            EXPECT_NE(error_line(r), "") << "one line, no retry text";
        }
        for (const std::string& f : c.files) {
            if (f != c.image && f != "out.tga") {
                EXPECT_TRUE(support::read_file(dir.file(f)) == dem) << f << " was written";
            }
        }
        if (!c.image.empty()) {
            EXPECT_TRUE(support::read_file(dir.file(c.image)) == expected_image) << c.image << " holds no full image";
        } else {
            EXPECT_FALSE(support::file_exists(dir.file("out.tga")));
        }
        // No input is ever emptied or created.
        EXPECT_TRUE(support::read_file(dir.file("in.dem")) == dem);
        EXPECT_FALSE(support::file_exists(dir.file("missing.dem")));
        EXPECT_FALSE(support::file_exists(dir.file(name45)));
    }
}

// The files of the run itself as the output, with standard input, output and
// error redirected to files, and a FIFO that nobody reads: each is refused
// like a file that cannot be opened, and the next name gives the image.
struct stream_case {
    const char* what;
    std::string output;  // the name typed at the output prompt
};

TEST_F(Dialogue, NoFileOfTheRunIsTheOutput) {
    const std::string dem = support::read_file(support::data_path("geo_50x40.dem"));
    const dem_info info = parse_dem(dem);
    const std::vector<stream_case> cases = {
        {"the answers file", "answers.txt"},
        {"the console log", "log.txt"},
        {"the console log as /dev/stdout", "/dev/stdout"},
        {"the error log", "err.txt"},
        {"a FIFO without a reader", "out.fifo"},
    };
    // Descriptor 3 keeps the pipe of support::run open, so that its guard
    // still sees a converter that hangs.
    std::string command = "exec \"$@\" 3>&1 <answers.txt >log.txt 2>err.txt";
    std::vector<std::string> argv = {"/bin/sh", "-c", command, "sh"};
    for (const std::string& word : converter_argv()) argv.push_back(word);
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (windows_converter() && c.output == "out.fifo") {
            platform_note("there are no FIFOs: under wine one without a reader opens and takes the image");
            continue;
        }
        if (windows_converter() && c.output == "/dev/stdout") {
            platform_note("/dev/stdout is no name of standard output: under wine it opens the host's device");
            continue;
        }
        temp_dir dir;
        support::write_file(dir.file("in.dem"), dem);
        ASSERT_EQ(::mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
        const std::string answers = "1\nin.dem\n" + c.output + "\nout.tga\n";
        support::write_file(dir.file("answers.txt"), answers);
        run_result r = support::run(argv, "", dir.path(), guard_seconds());
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(support::read_file(dir.file("answers.txt")) == answers);
        EXPECT_EQ(support::read_file(dir.file("log.txt")), banner() + kModePrompt + kInputPrompt + kOutputPrompt +
                                                              cannot_open(c.output) + kOutputPrompt + header_report(info) +
                                                              columns_line(info) + kClosing);
        const std::string reason = support::read_file(dir.file("err.txt"));
        EXPECT_EQ(reason.rfind("Cannot open \"" + c.output + "\": ", 0), 0u) << reason;
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
        EXPECT_TRUE(support::read_file(dir.file("out.tga")) == mode1_tga<long double>(info));
    }
}

// ---------------------------------------------------------------------------
// 2. Mode 1 images.

// Runs mode 1 on `dem` and returns the image's bytes ("" when none was made).
std::string mode1(const std::string& dem, run_result* result = nullptr) {
    temp_dir dir;
    support::write_file(dir.file("in.dem"), dem);
    run_result r = convert("1\nin.dem\nout.tga\n", dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    if (result) *result = r;
    return support::read_file(dir.file("out.tga"));
}

void expect_mode1_image(const std::string& dem) {
    const dem_info info = parse_dem(dem);
    const std::string expected = mode1_tga<long double>(info);
    const std::string got = mode1(dem);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(static_cast<unsigned char>(got[k]), static_cast<unsigned char>(expected[k])) << "byte " << k;
}

TEST_F(ModeOne, ThreeProfilesOfFiveSevenSix) {
    dem_plan s;
    s.profiles = ramps({5, 7, 6}, 100);
    s.min = 0;
    s.max = 1000;
    const std::string dem = make_dem(s);
    const std::string tga = mode1(dem);
    ASSERT_EQ(tga.size(), 807u);
    EXPECT_EQ(tga_width(tga), 3);
    EXPECT_EQ(tga_height(tga), 7);
    // Top two cells of the first column and the top cell of the third are void.
    EXPECT_EQ(pixel(tga, 6, 1), 255);
    EXPECT_EQ(pixel(tga, 7, 1), 255);
    EXPECT_EQ(pixel(tga, 7, 3), 255);
    EXPECT_NE(pixel(tga, 7, 2), 255);
    EXPECT_NE(pixel(tga, 6, 3), 255);
    expect_mode1_image(dem);
}

// Header scales whose gray levels are worth every byte: a plain one, the
// 0..3 scale whose rounded-down slope puts the maximum at 253, wrap-around
// outside the range, the 7/7 intercept of -2^-56, a flat header, and a range
// that wraps to a negative slope.
struct scale_case {
    const char* what;
    double min, max;
    std::vector<int> elevations;
};

TEST_F(ModeOne, GrayLevelsOfHeaderScales) {
    const scale_case cases[] = {
        {"0..1000", 0, 1000, {0, 1, 499, 500, 999, 1000}},
        {"0..3", 0, 3, {0, 1, 2, 3}},
        {"0..254 wraps", 0, 254, {0, 254, 255, 256, -1, -2, -32767, 32767}},
        {"7/7 intercept", 0, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"flat header", 500, 500, {500, 0, -32767, 1200}},
        {"range wraps negative", -30000, 30000, {-30000, 0, 30000, 12345}},
        {"negative minimum", -12.7, 1234.9, {-12, 0, 617, 1234}},
    };
    for (const scale_case& c : cases) {
        SCOPED_TRACE(c.what);
        dem_plan s;
        s.min = c.min;
        s.max = c.max;
        s.profiles = {c.elevations, c.elevations};
        const std::string dem = make_dem(s);
        const dem_info info = parse_dem(dem);
        const std::string expected = mode1_tga<long double>(info);
        EXPECT_TRUE(mode1(dem) == expected);
    }
}

// Away from a terminal the quad name reaches the console byte for byte, so
// that scripts and stored reports see the field as the file holds it.
TEST_F(ModeOne, QuadNameGoesToAPipeAsItStands) {
    dem_plan s;
    s.profiles = ramps({3, 3});
    s.quad = "\x1b]0;TITLE\x07\x1b[2J\x1b[6n\x7f\xc3\xa9\x9b NAME";
    run_result r;
    mode1(make_dem(s), &r);
    EXPECT_NE(r.out.find("\nQuad name field: " + s.quad + "\n"), std::string::npos) << r.out;
}

TEST_F(ModeOne, OneProfileIsOnePixelWide) {
    dem_plan s;
    s.profiles = ramps({9});
    const std::string tga = mode1(make_dem(s));
    ASSERT_EQ(tga.size(), 786u + 9u);
    EXPECT_EQ(tga_width(tga), 1);
    EXPECT_EQ(tga_height(tga), 9);
    expect_mode1_image(make_dem(s));
}

// Each line-end kind: the GDAL-written fixtures (no line ends, CR LF, void
// cells, a negative minimum), the same DEM with LF after every block, and
// generated DEMs with LF and CR LF line ends.
class FixtureImages : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

std::string with_eol_after_blocks(const std::string& dem, const std::string& eol) {
    std::string out;
    for (std::size_t at = 0; at < dem.size(); at += 1024) out += dem.substr(at, 1024) + eol;
    return out;
}

TEST_P(FixtureImages, PixelsFollowTheGrayMapping) {
    const std::string which = GetParam();
    std::string dem;
    if (which == "geo_50x40_lf") {
        dem = with_eol_after_blocks(support::read_file(support::data_path("geo_50x40.dem")), "\n");
    } else if (which.rfind("demgen_", 0) == 0) {
        temp_dir dir;
        support::demgen({"--profiles", "37", "--length", "180", "--vary", "--min", "-50", "--max", "3210", "--landscape",
                         "sample", "--eol", which.substr(7), dir.file("g.dem")});
        dem = support::read_file(dir.file("g.dem"));
    } else {
        dem = support::read_file(support::data_path(which + ".dem"));
    }
    ASSERT_FALSE(dem.empty());
    expect_mode1_image(dem);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, FixtureImages,
                         ::testing::Values("geo_50x40", "geo_50x40_crlf", "geo_50x40_void", "utm_50x40_neg",
                                           "geo_50x40_lf", "demgen_lf", "demgen_crlf", "demgen_none"));

// A capital F on a flat plain: north up and west left, so the stem is at the
// left and the top bar at the top (the last rows of the file).
TEST_F(ModeOne, LetterFShowsNorthUpWestLeft) {
    temp_dir dir;
    support::demgen({"--profiles", "40", "--length", "50", "--landscape", "F", "--min", "0", "--max", "254",
                     dir.file("f.dem")});
    const std::string tga = mode1(support::read_file(dir.file("f.dem")));
    ASSERT_EQ(tga.size(), 786u + 40u * 50u);
    int top = 0, bottom = 1000, left = 1000, right = 0;
    for (int i = 1; i <= 50; ++i)
        for (int j = 1; j <= 40; ++j)
            if (pixel(tga, i, j) == 254) {
                top = std::max(top, i);
                bottom = std::min(bottom, i);
                left = std::min(left, j);
                right = std::max(right, j);
            }
    ASSERT_GT(top, bottom + 10);
    ASSERT_GT(right, left + 10);
    // The stem: the whole left column of the box.
    for (int i = bottom; i <= top; ++i) EXPECT_EQ(pixel(tga, i, left), 254) << "stem, row " << i;
    // The top bar runs to the right edge of the box; the bottom row does not.
    EXPECT_EQ(pixel(tga, top, right), 254);
    EXPECT_EQ(pixel(tga, bottom, right), 0);
    int bottom_run = 0;
    while (pixel(tga, bottom, left + bottom_run) == 254) ++bottom_run;
    EXPECT_LT(bottom_run, (right - left + 1) / 2);
    // The right edge of the box is lit only near its top.
    EXPECT_EQ(pixel(tga, (top + bottom) / 2 - 6, right), 0);
}

// ---------------------------------------------------------------------------
// 3. Mode 2: two DEMs side by side.

struct stitch_case {
    const char* what;
    dem_plan left, right;
    bool same_file;
    std::size_t size;  // of the TGA
    // A known cell: (row, column) of the image and the column of the file's
    // second row (the first after the chop) whose value it must show; 0 for none.
    int row, col, source_col;
};

dem_plan plan(std::vector<std::vector<int>> profiles, double min, double max) {
    dem_plan s;
    s.profiles = std::move(profiles);
    s.min = min;
    s.max = max;
    return s;
}

// R profiles of 3 elevations, column j holding 3j on every row, except that
// row 2 (which the chop moves to row 1) is void (elevation 255 on a 0..254
// scale) in columns `void_from` to `void_to`.
dem_plan striped(int R, int void_from, int void_to) {
    std::vector<std::vector<int>> profiles;
    for (int j = 1; j <= R; ++j) {
        int v = 3 * j % 250;
        profiles.push_back({v, (j >= void_from && j <= void_to) ? 255 : v, v});
    }
    return plan(profiles, 0, 254);
}

TEST_F(ModeTwo, StitchedImages) {
    const std::vector<stitch_case> cases = {
        {"3 + 2 profiles", plan(ramps({5, 7, 6}, 10), 0, 100), plan(ramps({7, 6}, 500), 400, 900), false, 816, 0, 0, 0},
        {"the same file twice", plan(ramps({4, 6, 6, 5, 3}, 20), -10, 90), {}, true, 786 + 10 * 5, 0, 0, 0},
        {"second file longer", plan(ramps({4, 4, 4}), 0, 254), plan(ramps({8, 8}), 0, 254), false, 786 + 5 * 3, 0, 0, 0},
        {"second file shorter", plan(ramps({8, 8, 7}), 0, 254), plan(ramps({4, 3}), 0, 254), false, 786 + 5 * 7, 0, 0, 0},
        {"equal widths", plan(ramps({6, 6}), 0, 254), plan(ramps({5, 6}), 0, 100), false, 786 + 4 * 5, 0, 0, 0},
        {"stitched width 1499", plan(ramps(std::vector<int>(750, 3)), 0, 5000),
         plan(ramps(std::vector<int>(749, 3)), 0, 5000), false, 786 + 1499 * 2, 0, 0, 0},
        // Extended precision: R = 28, lag 7: cell 19 takes cell 14 (exact: 15).
        {"R 28 lag 7", striped(28, 15, 21), {}, true, 786 + 56 * 2, 1, 19, 14},
        // R = 84, lead 6: cell 60 takes cell 61 (exact: 62).
        {"R 84 lead 6", striped(84, 1, 6), {}, true, 786 + 168 * 2, 1, 60, 61},
    };
    for (const stitch_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = make_dem(c.left);
        const std::string b = c.same_file ? a : make_dem(c.right);
        const dem_info ia = parse_dem(a), ib = parse_dem(b);
        const std::string expected = mode2_tga<long double>(ia, ib);
        ASSERT_EQ(expected.size(), c.size);

        temp_dir dir;
        support::write_file(dir.file("a.dem"), a);
        support::write_file(dir.file("b.dem"), b);
        run_result r = convert(std::string("2\na.dem\n") + (c.same_file ? "a.dem" : "b.dem") + "\nout.tga\n", dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string got = support::read_file(dir.file("out.tga"));
        EXPECT_TRUE(got == expected) << "the stitched image differs";
        if (c.row > 0 && got.size() == expected.size()) {
            // The known source column, read from the file's second row.
            const int source = ia.profiles[static_cast<std::size_t>(c.source_col - 1)][1];
            EXPECT_EQ(pixel(got, c.row, c.col), source);
        }
    }
}

TEST_F(ModeTwo, ConsoleOrder) {
    const std::string a = make_dem(plan(ramps({5, 7, 6}, 10), 0, 100));
    dem_plan right = plan(ramps({7, 6}, 500), 400, 900);
    right.quad = "SECOND FILE";
    const std::string b = make_dem(right);
    temp_dir dir;
    support::write_file(dir.file("a.dem"), a);
    support::write_file(dir.file("b.dem"), b);
    run_result r = convert("2\na.dem\nb.dem\nout.tga\n", dir.path());
    EXPECT_EQ(r.status, 0);
    const dem_info ia = parse_dem(a), ib = parse_dem(b);
    const std::string processing = "\nProcessing....\n\n";
    EXPECT_EQ(r.out, banner() + kModePrompt + kInputPrompt + kInputPrompt + kOutputPrompt + header_report(ia) + processing +
                         columns_line(ia) + "rows is: 3\n" + header_report(ib) + processing + columns_line(ib) + kClosing);
}

struct stitch_error {
    const char* what;
    dem_plan left, right;
    std::vector<std::string> named;  // texts the error line holds
};

dem_plan claims_profiles(long count) {
    dem_plan s = plan(ramps({3}), 0, 254);
    s.count = count;
    return s;
}

TEST_F(ModeTwo, ErrorsEndTheRunWithAnEmptyImage) {
    const std::vector<stitch_error> cases = {
        {"second file wider", plan(ramps({3, 3}), 0, 254), plan(ramps({3, 3, 3}), 0, 254), {"b.dem"}},
        {"stitched width 1500", plan(ramps(std::vector<int>(750, 2)), 0, 254), plan(ramps(std::vector<int>(750, 2)), 0, 254),
         {"1499"}},
        // 30000 + 30000 wraps to -5536 in 16 bits: it must not pass.
        {"two headers of 30000 profiles", claims_profiles(30000), claims_profiles(30000), {"1499"}},
        {"first count negative", claims_profiles(-1), plan(ramps({3}), 0, 254), {"a.dem"}},
        {"second count negative", plan(ramps({3}), 0, 254), claims_profiles(-1), {"b.dem"}},
        {"first profile too long", plan(ramps({1500}), 0, 254), plan(ramps({3}), 0, 254), {"a.dem", "1500", "1499"}},
        {"second profile too long", plan(ramps({5, 5}), 0, 254), plan(ramps({3, 1500}), 0, 254), {"b.dem", "1500", "1499"}},
    };
    for (const stitch_error& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        support::write_file(dir.file("a.dem"), make_dem(c.left));
        support::write_file(dir.file("b.dem"), make_dem(c.right));
        run_result r = convert("2\na.dem\nb.dem\nout.tga\n", dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(file_size(dir.file("out.tga")), 0u);
        const std::string line = error_line(r);
        for (const std::string& text : c.named) EXPECT_NE(line.find(text), std::string::npos) << line;
    }
}

// ---------------------------------------------------------------------------
// 4. Errors that end a mode-1 run.

struct mode1_error {
    const char* what;
    std::string dem;
    std::string output;
    std::vector<std::string> named;
};

TEST_F(ModeOne, ErrorsEndTheRunWithAnEmptyImage) {
    dem_plan negative = plan(ramps({3, 3}), 0, 254);
    negative.count = -1;
    const std::vector<mode1_error> cases = {
        {"profile count -1", make_dem(negative), "out.tga", {"in.dem", "-1"}},
        {"longest profile 1500", make_dem(plan(ramps({3, 1500, 4}), 0, 254)), "out.tga", {"in.dem", "1500", "1499"}},
    };
    for (const mode1_error& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        support::write_file(dir.file("in.dem"), c.dem);
        run_result r = convert("1\nin.dem\n" + c.output + "\n", dir.path());
        EXPECT_EQ(r.status, 1);
        const std::string line = error_line(r);
        for (const std::string& text : c.named) EXPECT_NE(line.find(text), std::string::npos) << line;
        if (c.output[0] != '/') {
            EXPECT_EQ(file_size(dir.file(c.output)), 0u);
        }
    }
}

// Memory that cannot be had: the grids of 30000 profiles (about 45 MB for the
// raw grid alone) under an address-space limit of 40 MB. The sanitizers and
// valgrind need more address space than that for themselves.
TEST_F(ModeOne, MemoryThatCannotBeHadEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    if (under_valgrind()) GTEST_SKIP() << "valgrind cannot run under an address-space limit";
    if (converter_command().size() > 1)
        GTEST_SKIP() << "the converter runs under an emulator, which needs more address space than the limit";
    dem_plan wide = plan(ramps({3, 3}), 0, 254);
    wide.count = 30000;
    temp_dir dir;
    support::write_file(dir.file("in.dem"), make_dem(wide));
    run_result r = support::run({"/bin/sh", "-c", "ulimit -v 40000 && exec \"$0\"", converter_path()},
                                "1\nin.dem\nout.tga\n", dir.path(), guard_seconds());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The one line and nothing else, such as an abort message.
    EXPECT_NE(error_line(r).find("memory"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(file_size(dir.file("out.tga")), 0u);
}

// The reopen between the two passes finds the DEM gone: the run ends there.
TEST(Reopen, AMissingFileEndsTheRunAndNamesIt) {
    temp_dir dir;
    const std::string path = dir.file("gone.dem");
    support::write_file(path, "x");
    support::bare_converter converter;
    file::in_file in;
    in.open(path.c_str());
    ASSERT_FALSE(in.fail());
    ::unlink(path.c_str());
    converter->Reopen(in, path.c_str());
    EXPECT_TRUE(converter->halted);
    const std::string out = converter.take_output();
    EXPECT_NE(out.find(path), std::string::npos) << out;
    EXPECT_EQ(run_status::get(), 1);
}

// ---------------------------------------------------------------------------
// 5. Hostile DEMs: no crash, no hang, and either a whole image or the error.

struct hostile_case {
    std::string name;
    std::string dem;
    std::string answers;
    bool directory = false;  // in.dem is a directory
    int status = -1;         // expected exit status, -1 for either
};

std::string valid_dem() { return make_dem(plan(ramps({5, 7, 6, 7}, 3), 0, 254)); }

std::vector<hostile_case> hostile_cases() {
    std::vector<hostile_case> cases;
    const std::string mode_one = "1\nin.dem\nout.tga\n";
    auto add = [&](std::string name, std::string dem, int status = -1) {
        cases.push_back({std::move(name), std::move(dem), mode_one, false, status});
    };
    auto with_count = [](long count, std::vector<int> lengths) {
        dem_plan s = plan(ramps(lengths), 0, 254);
        s.count = count;
        return make_dem(s);
    };
    auto with_claims = [](std::vector<long> claims) {
        std::vector<int> lengths;
        for (long n : claims) lengths.push_back(n > 0 && n < 2000 ? static_cast<int>(n) : 0);
        dem_plan s = plan(ramps(lengths), 0, 254);
        s.claimed = claims;
        return make_dem(s);
    };
    const std::string valid = valid_dem();

    // A file without profiles gives no 0-pixel image: the run ends.
    add("empty", "", 1);
    add("all_0xFF", std::string(3000, '\xFF'), 1);
    std::mt19937 noise(20240611u);
    std::string bytes(4096, '\0');
    for (char& c : bytes) c = static_cast<char>(noise() & 0xFF);
    add("binary_noise", bytes);
    // Record A cut at the end of each item it is read by.
    for (std::size_t cut : {144u, 168u, 528u, 534u, 540u, 546u, 738u, 762u, 786u, 810u, 852u, 858u, 864u, 892u, 1024u})
        add("cut_at_" + std::to_string(cut), valid.substr(0, cut));
    add("count_0", with_count(0, {3, 3}), 1);
    add("count_minus_1", with_count(-1, {3, 3}), 1);
    add("count_32767", with_count(32767, {3, 4}), 0);
    add("count_65535", with_count(65535, {3, 4}), 1);
    add("length_0", with_claims({3, 0, 4}), 0);
    add("length_minus_5", with_claims({3, -5, 4}), 0);
    add("length_1499", with_claims({3, 1499, 4}), 0);
    add("length_1500", with_claims({3, 1500, 4}), 1);
    add("length_32767", with_claims({3, 32767, 4}), 1);
    std::string digits = valid;
    digits.replace(1024 + 144, 6, " " + std::string(100, '9'));
    add("token_of_100_digits", digits);
    std::string zero = valid;
    zero.replace(1024 + 144, 6, std::string("  1\0" "23", 6));
    add("zero_byte_in_token", zero);
    dem_plan inf = plan(ramps({4, 4}), 0, 254);
    inf.max_text = "1D999";
    add("header_real_1D999", make_dem(inf));
    dem_plan huge = plan(ramps({4, 4}), 0, 254);
    huge.max_text = "1e300";
    huge.min_text = "-1e300";
    add("header_real_1e300", make_dem(huge));
    add("ends_inside_a_profile", valid.substr(0, 2048 + 144 + 6 * 3 + 2));
    add("cr_only_line_ends", with_eol_after_blocks(valid, "\r"), 0);
    // 32767 profiles of 1499 elevations claimed by a record A and one profile header.
    dem_plan claims = plan({{}}, 0, 254);
    claims.count = 32767;
    claims.claimed = {1499};
    add("claims_far_more_than_it_holds", make_dem(claims).substr(0, 1024 + 144), 0);

    cases.push_back({"input_is_a_directory", "", "1\nin.dem\n", true, 1});
    cases.push_back({"own_name_as_output", valid, "1\nin.dem\nin.dem\n", false, 1});
    return cases;
}

class Hostile : public EndToEnd, public ::testing::WithParamInterface<hostile_case> {};

TEST_P(Hostile, NoCrashNoHangAndImageOrError) {
    const hostile_case& c = GetParam();
    temp_dir dir;
    if (c.directory) {
        ASSERT_EQ(::mkdir(dir.file("in.dem").c_str(), 0755), 0);
    } else {
        support::write_file(dir.file("in.dem"), c.dem);
    }
    run_result r = convert(c.answers, dir.path());
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
    if (c.status >= 0) {
        EXPECT_EQ(r.status, c.status) << r.out;
    }
    const std::string out = dir.file("out.tga");
    if (r.status == 0) {
        const std::size_t size = file_size(out);
        ASSERT_NE(size, static_cast<std::size_t>(-1)) << "no image";
        ASSERT_GE(size, 18u);
        const std::string head = support::read_file(out).substr(0, 18);
        EXPECT_EQ(size, 786u + static_cast<std::size_t>(tga_width(head)) * static_cast<std::size_t>(tga_height(head)));
    } else {
        EXPECT_TRUE(!support::file_exists(out) || file_size(out) == 0) << "a failed run left an image";
        EXPECT_EQ(error_line(r).empty(), false);
    }
    if (!c.directory) {
        EXPECT_TRUE(support::read_file(dir.file("in.dem")) == c.dem) << "the input was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile, ::testing::ValuesIn(hostile_cases()),
                         [](const ::testing::TestParamInfo<hostile_case>& info) { return info.param.name; });

}  // namespace
