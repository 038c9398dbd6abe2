// Mode 2 end to end: two DEMs stitched side by side, each half repaired, the
// console order of the two reports, and the limits that end a stitch.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dem_model.h"
#include "end_to_end.h"
#include "support.h"

namespace {

using namespace e2e;
using model::dem_plan;
using model::make_dem;
using model::plan;
using model::ramps;
using support::run_result;
using support::temp_dir;

class ModeTwo : public EndToEnd {};

struct stitch_case {
    const char* what;
    dem_plan left, right;
    bool same_file;
    std::size_t size;  // of the TGA
    // A known cell: (row, column) of the image and the column of the file's
    // second row (the first after the chop) whose value it must show; 0 for none.
    int row, col, source_col;
};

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

// R profiles of L elevations, of which only the first `data` hold elevations
// past their first: every row but the first (which the chop drops) is more
// than half void at its end when `data` is under R / 2, and the lag stretch
// then takes column 0, which holds no data, for its first cells. The rows of
// the second half lie in the space the raw grid left, among its profiles.
dem_plan void_ends(int R, int L, int data) {
    std::vector<std::vector<int>> profiles;
    for (int j = 1; j <= R; ++j) {
        std::vector<int> p(static_cast<std::size_t>(L), j <= data ? 7 * j % 250 : 255);
        p[0] = 3 * j % 250;
        profiles.push_back(p);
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
        {"rows more than half void at their end", void_ends(100, 20, 40), {}, true, 786 + 200 * 19, 0, 0, 0},
        // Extended precision: R = 28, lag 7: cell 19 takes cell 14 (exact: 15).
        {"R 28 lag 7", striped(28, 15, 21), {}, true, 786 + 56 * 2, 1, 19, 14},
        // R = 84, lead 6: cell 60 takes cell 61 (exact: 62).
        {"R 84 lead 6", striped(84, 1, 6), {}, true, 786 + 168 * 2, 1, 60, 61},
    };
    for (const stitch_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = make_dem(c.left);
        const std::string b = c.same_file ? a : make_dem(c.right);
        const model::dem_info ia = model::parse_dem(a), ib = model::parse_dem(b);
        const std::string expected = model::mode2_tga(ia, ib);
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
            EXPECT_EQ(model::pixel(got, c.row, c.col), source);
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
    const model::dem_info ia = model::parse_dem(a), ib = model::parse_dem(b);
    const std::string processing = "\nProcessing....\n\n";
    EXPECT_EQ(r.out, banner() + kModePrompt + kInputPrompt + kInputPrompt + kOutputPrompt + model::header_report(ia) + processing +
                         model::columns_line(ia) + "rows is: 3\n" + model::header_report(ib) + processing + model::columns_line(ib) + kClosing);
}

struct stitch_error {
    const char* what;
    dem_plan left, right;
    std::vector<std::string> named;  // texts the error line holds
    // Where each file is cut, and a file written in full in place of the
    // left plan.
    std::size_t left_bytes = std::string::npos, right_bytes = std::string::npos;
    std::string left_text = "";
};

dem_plan claims_profiles(long count) {
    dem_plan s = plan(ramps({3}), 0, 254);
    s.count = count;
    return s;
}

// `count` profiles of two elevations, each record B right behind the one
// before: a whole file of 30000 profiles in under 2 MB.
std::string packed_profiles(long count) {
    std::string dem = make_dem(claims_profiles(count)).substr(0, 1024);
    for (long p = 1; p <= count; ++p)
        dem += support::i6(1) + support::i6(p) + support::i6(2) + support::i6(1) + " 0.0 0.0 0.0 0.0 0.0" +
               support::i6(7) + support::i6(9);
    return dem;
}

TEST_F(ModeTwo, ErrorsEndTheRunWithAnEmptyImage) {
    // Two files of two profiles of 5 elevations, each in a 1024-byte block.
    const dem_plan two = plan(ramps({5, 5}), 0, 254);
    const std::string cut_short = ": the file is cut short.";
    // Its second profile claims 1600 elevations: passing over them runs to
    // the end of the file.
    dem_plan overlong = plan(ramps({5, 5, 5}), 0, 254);
    overlong.claimed = {5, 1600, 5};
    const std::vector<stitch_error> cases = {
        {"second file wider", plan(ramps({3, 3}), 0, 254), plan(ramps({3, 3, 3}), 0, 254), {"b.dem"}},
        {"stitched width 1500", plan(ramps(std::vector<int>(750, 2)), 0, 254), plan(ramps(std::vector<int>(750, 2)), 0, 254),
         {"1499"}},
        // 30000 + 30000 wraps to -5536 in 16 bits: it must not pass.
        {"two headers of 30000 profiles", {}, claims_profiles(30000), {"1499"}, std::string::npos,
         std::string::npos, packed_profiles(30000)},
        {"first count negative", claims_profiles(-1), plan(ramps({3}), 0, 254), {"a.dem"}},
        {"second count negative", plan(ramps({3}), 0, 254), claims_profiles(-1), {"b.dem"}},
        {"first profile too long", plan(ramps({1500}), 0, 254), plan(ramps({3}), 0, 254), {"a.dem", "1500", "1499"}},
        {"second profile too long", plan(ramps({5, 5}), 0, 254), plan(ramps({3, 1500}), 0, 254), {"b.dem", "1500", "1499"}},
        {"first file cut in its first profile", two, two, {"a.dem ends inside profile 1 of 2" + cut_short}, 1024 + 150},
        {"first file cut in its last profile", two, two, {"a.dem ends inside profile 2 of 2" + cut_short}, 2048 + 150},
        {"second file cut in record A", two, two, {"b.dem ends inside profile 1 of 2" + cut_short}, std::string::npos, 900},
        {"second file cut after a whole profile", two, two, {"b.dem ends inside profile 2 of 2" + cut_short},
         std::string::npos, 2048},
        {"second file cut in its last profile", two, two, {"b.dem ends inside profile 2 of 2" + cut_short},
         std::string::npos, 2048 + 150},
        {"second file cut inside an overlong profile", plan(ramps({5, 5, 5}), 0, 254), overlong, {"b.dem ends inside profile 2 of 3" + cut_short}},
    };
    for (const stitch_error& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string left = c.left_text.empty() ? make_dem(c.left) : c.left_text;
        support::write_file(dir.file("a.dem"), left.substr(0, c.left_bytes));
        support::write_file(dir.file("b.dem"), make_dem(c.right).substr(0, c.right_bytes));
        run_result r = convert("2\na.dem\nb.dem\nout.tga\n", dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(file_size(dir.file("out.tga")), 0u);
        const std::string line = error_line(r);
        for (const std::string& text : c.named) EXPECT_NE(line.find(text), std::string::npos) << line;
    }
}

}  // namespace
