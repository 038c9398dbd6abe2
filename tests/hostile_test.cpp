// Runs that must end early or survive hostile input: a table of broken,
// cut and lying DEMs (no crash, no hang, and a whole image or one error
// line), memory that cannot be had, and a DEM gone before its second pass.
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dem_model.h"
#include "end_to_end.h"
#include "run_status.h"
#include "support.h"

namespace {

using namespace e2e;
using model::dem_plan;
using model::make_dem;
using model::plan;
using model::ramps;
using support::i6;
using support::run_result;
using support::temp_dir;

class Limits : public EndToEnd {};

// Memory that cannot be had: the grids of 30000 profiles (about 45 MB for the
// raw grid alone) under an address-space limit of 40 MB. The sanitizers and
// valgrind need more address space than that for themselves.
TEST_F(Limits, MemoryThatCannotBeHadEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    if (under_valgrind()) GTEST_SKIP() << "valgrind cannot run under an address-space limit";
    if (emulated())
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

// The rewind between the two passes keeps the open file: a DEM whose name is
// gone is read again from its start; one rewritten in place ends the run,
// and the line names it.
TEST(Reopen, AMissingNameIsReadAgainARewrittenFileEndsTheRun) {
    temp_dir dir;
    const std::string path = dir.file("gone.dem");
    support::write_file(path, "xy");
    {
        support::bare_converter converter;
        file::in_file in;
        in.open(path.c_str());
        ASSERT_FALSE(in.fail());
        EXPECT_EQ(in.get(), 'x');
        ::unlink(path.c_str());
        converter->Reopen(in, path.c_str());
        EXPECT_FALSE(converter->halted);
        EXPECT_EQ(in.get(), 'x');
    }
    support::write_file(path, "xy");
    support::bare_converter converter;
    file::in_file in;
    in.open(path.c_str());
    ASSERT_FALSE(in.fail());
    support::write_file(path, "xyz");
    converter->Reopen(in, path.c_str());
    EXPECT_TRUE(converter->halted);
    const std::string out = converter.take_output();
    EXPECT_NE(out.find(path + " changed after the first pass"), std::string::npos) << out;
    EXPECT_EQ(run_status::get(), 1);
}

// Hostile DEMs: no crash, no hang, and either a whole image or the error.

struct hostile_case {
    std::string name;
    std::string dem;
    std::string answers;
    bool directory = false;          // in.dem is a directory
    int status = -1;                 // expected exit status, -1 for either
    std::vector<std::string> named;  // texts the error line holds
};

std::string valid_dem() { return make_dem(plan(ramps({5, 7, 6, 7}, 3), 0, 254)); }

std::vector<hostile_case> hostile_cases() {
    std::vector<hostile_case> cases;
    const std::string mode_one = "1\nin.dem\nout.tga\n";
    auto add = [&](std::string name, std::string dem, int status = -1, std::vector<std::string> named = {}) {
        cases.push_back({std::move(name), std::move(dem), mode_one, false, status, std::move(named)});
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
    // Record A cut at the end of each item it is read by: before the count
    // the file gives no profiles, after it none of its four.
    for (std::size_t cut : {144u, 168u, 528u, 534u, 540u, 546u, 738u, 762u, 786u, 810u, 852u, 858u, 864u, 892u, 1024u})
        add("cut_at_" + std::to_string(cut), valid.substr(0, cut), 1,
            cut < 864 ? std::vector<std::string>{"in.dem"} : std::vector<std::string>{"in.dem ends inside profile 1 of 4"});
    // Cut in the profiles (four of 5, 7, 6 and 7 elevations, one 1024-byte
    // block each): the measuring pass finds a cut in any profile's header or
    // in the elevations of all but the last, the import the rest.
    const std::string cut_short = ": the file is cut short.";
    add("cut_inside_a_header", valid.substr(0, 3072 + 30), 1, {"in.dem ends inside profile 3 of 4" + cut_short});
    add("cut_after_a_whole_profile", valid.substr(0, 3072), 1, {"in.dem ends inside profile 3 of 4" + cut_short});
    add("cut_inside_the_last_profile", valid.substr(0, 4096 + 144 + 6 * 5), 1,
        {"in.dem ends inside profile 4 of 4" + cut_short});
    add("cut_after_the_last_elevation", valid.substr(0, 4096 + 144 + 6 * 7), 0);
    // A count beyond a row that runs to the end of the file: the cut is the
    // one line, not the profile's length as well.
    std::string overlong = valid;
    overlong.replace(2048 + 12, 6, i6(1600));
    add("cut_inside_an_overlong_profile", overlong, 1, {"in.dem ends inside profile 2 of 4" + cut_short});
    add("count_0", with_count(0, {3, 3}), 1);
    add("count_minus_1", with_count(-1, {3, 3}), 1, {"in.dem", "-1"});
    add("count_32767", with_count(32767, {3, 4}), 1, {"in.dem ends inside profile 3 of 32767" + cut_short});
    add("count_65535", with_count(65535, {3, 4}), 1);
    add("length_0", with_claims({3, 0, 4}), 0);
    add("length_minus_5", with_claims({3, -5, 4}), 0);
    add("length_1499", with_claims({3, 1499, 4}), 0);
    add("length_1500", with_claims({3, 1500, 4}), 1, {"in.dem", "1500", "1499"});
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
    add("ends_inside_a_profile", valid.substr(0, 2048 + 144 + 6 * 3 + 2), 1,
        {"in.dem ends inside profile 2 of 4" + cut_short});
    // Record A out of its columns: the resolution as blank-padded fixed reals
    // (Norwegian 10 m DEMs), which the tokens read as 10 profiles; no place
    // that holds a first profile.
    std::string fixed_reals = valid;
    fixed_reals.replace(816, 36, "   10.000000   10.000000    0.100000");
    add("resolution_as_fixed_reals", fixed_reals, 1, {"in.dem gives 4 profiles in bytes 859 to 864", "but 10"});
    std::string no_first = valid;
    no_first.replace(1024, 6, "     9");
    add("no_first_profile", no_first, 1, {"in.dem holds no profile where its header ends: \"9 1 5 1\""});
    add("cr_only_line_ends", model::with_eol_after_blocks(valid, "\r"), 0);
    // 32767 profiles of 1499 elevations claimed by a record A and one profile header.
    dem_plan claims = plan({{}}, 0, 254);
    claims.count = 32767;
    claims.claimed = {1499};
    add("claims_far_more_than_it_holds", make_dem(claims).substr(0, 1024 + 144), 1,
        {"in.dem ends inside profile 1 of 32767" + cut_short});

    cases.push_back({"input_is_a_directory", "", "1\nin.dem\n", true, 1, {}});
    cases.push_back({"own_name_as_output", valid, "1\nin.dem\nin.dem\n", false, 1, {}});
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
        EXPECT_EQ(size, 786u + static_cast<std::size_t>(model::tga_width(head)) * static_cast<std::size_t>(model::tga_height(head)));
    } else {
        // The output is named before the DEM is read: where the answers name
        // it, it is there and empty; where they do not, it was never made.
        if (c.answers.find("out.tga") != std::string::npos) {
            EXPECT_EQ(file_size(out), 0u) << "a failed run left no empty output";
        } else {
            EXPECT_FALSE(support::file_exists(out));
        }
        const std::string line = error_line(r);
        EXPECT_FALSE(line.empty());
        for (const std::string& text : c.named) EXPECT_NE(line.find(text), std::string::npos) << line;
    }
    if (!c.directory) {
        EXPECT_TRUE(support::read_file(dir.file("in.dem")) == c.dem) << "the input was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile, ::testing::ValuesIn(hostile_cases()),
                         [](const ::testing::TestParamInfo<hostile_case>& info) { return info.param.name; });

}  // namespace
