// The dialogue end to end, on the GDAL-written 50 x 40 DEM: the whole console
// text and the files a run leaves, for answers right, wrong and cut short.
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dem_model.h"
#include "end_to_end.h"
#include "support.h"

namespace {

using namespace e2e;
using model::columns_line;
using model::header_report;
using support::run_result;
using support::temp_dir;

class Dialogue : public EndToEnd {};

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
    const model::dem_info info = model::parse_dem(dem);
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
    std::string many_retries;
    for (int k = 0; k <= 5000; ++k) many_retries += kModeAgain;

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
        // Off a terminal the output is gathered and written in pieces of 64 KiB:
        // a line of 5000 wrong keys gives 5001 retry lines, some 245 KB.
        {"a line of 5000 wrong keys", std::string(5000, 'x') + "\n1\nin.dem\nout.tga\n", start + many_retries + run1, 0,
         "out.tga", {}, {}},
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
    const std::string expected_image = model::mode1_tga(info);
    for (const dialogue_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        support::write_file(dir.file("in.dem"), dem);
        for (const std::string& f : c.files)
            support::write_file(dir.file(f), f == "out.tga" ? std::string(100000, 'j') : dem);
        for (const std::string& d : c.dirs) ASSERT_TRUE(std::filesystem::create_directory(dir.file(d)));

        run_result r = convert(c.answers, dir.path());
        EXPECT_EQ(r.status, c.status);
        // Standard output holds the text without the early end's line, which
        // goes to standard error after the reasons for refused names.
        const std::size_t hole = c.expected.find(kAnyLine);
        std::string expected_out = c.expected;
        if (hole != std::string::npos) expected_out.erase(hole, kAnyLine.size() + 1);
        EXPECT_TRUE(r.out == expected_out) << "expected:\n" << expected_out << "\ngot:\n" << r.out;
        // Standard error: a reason for each refused name, a name too long
        // included, then the early end's line.
        std::string expected_err;
        for (const char* refusal : {"**Cannot open", "**Name longer than"})
            for (std::size_t at = 0; (at = c.expected.find(refusal, at)) != std::string::npos; ++at)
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
#ifdef _WIN32
    GTEST_SKIP() << "the streams are redirected by a POSIX shell, which a Windows program cannot start; "
                    "tests/cross_test.sh runs this case with the Windows converter under wine";
#else
    const std::string dem = support::read_file(support::data_path("geo_50x40.dem"));
    const model::dem_info info = model::parse_dem(dem);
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
        EXPECT_TRUE(support::read_file(dir.file("out.tga")) == model::mode1_tga(info));
    }
#endif
}

// Typed names reach standard error with their control bytes as '?', in the
// line of a name that does not open and in the line that ends the run: a
// name from a file of answers must not drive the terminal that shows it.
TEST_F(Dialogue, NamesOnStandardErrorShowControlBytesAsQuestionMarks) {
    const std::string missing = "gone\x1b[2J\x7f.dem";
    const std::string text = "text\x1b[2J\x7f.dem";
    temp_dir dir;
    support::write_file(dir.file(text), "This is a note, not a DEM.\n");
    const run_result r = convert("1\n" + missing + "\n" + text + "\nout.tga\n", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find_first_of("\x1b\x7f"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("Cannot open \"gone?[2J?.dem\": ", 0), 0u) << r.err;
    if (windows_converter() && r.err.find("text?[2J?.dem holds") == std::string::npos) {
        platform_note("a name with an escape byte does not open, so only its refusal is shown");
        return;
    }
    EXPECT_EQ(error_line(r), "text?[2J?.dem holds no profiles: is it a DEM file?") << r.err;
}

// When the answers run out after a refused name, the last line of standard
// error (what a script shows with tail -n 1) names that name and says why,
// for each way a name is refused; the refusal's own line comes before it.
TEST_F(Dialogue, TheLastLineSaysWhyTheLastNameWasRefused) {
    const std::string dem = support::read_file(support::data_path("geo_50x40.dem"));
    const std::string name45 = std::string(41, 'n') + ".dem";
    const std::string at_input = "Input ended at the input file prompt; the last name given, ";
    const std::string at_output = "Input ended at the output file prompt; the last name given, ";
    const struct {
        const char* what;
        std::string answers;
        std::string last_line;  // whole, or up to where the system's words begin
        bool system_reason;
    } cases[] = {
        {"missing", "1\nnope.dem\n", at_input + "\"nope.dem\", could not be opened: ", true},
        {"directory", "1\nsub\n", at_input + "\"sub\", could not be opened: it is a directory.", false},
        {"too long", "1\n" + name45 + "\n",
         at_input + "\"" + name45 + "\", could not be opened: it is longer than the 39 characters a name may hold.",
         false},
        {"at mode 2's second input prompt", "2\nin.dem\nnope.dem\n", at_input + "\"nope.dem\", could not be opened: ",
         true},
        {"device", "1\nin.dem\n/dev/zero\n",
         at_output + "\"/dev/zero\", could not be opened: it is a device, not a file.", false},
        {"being written", "1\nin.dem\nbusy.tga\n",
         at_output + "\"busy.tga\", could not be opened: it is being written by another conversion.", false},
        {"being read", "1\nin.dem\nread.tga\n",
         at_output + "\"read.tga\", could not be opened: it is being read by another conversion.", false},
        {"own input", "1\nin.dem\nin.dem\n",
         at_output + "\"in.dem\", could not be opened: it is one of this run's input files.", false},
        {"an empty name", "1\nin.dem\n\n", at_output + "\"\", could not be opened: ", true},
        {"a refusal at the prompt before", "1\nnope.dem\nin.dem\n",
         "Input ended before the name of the output TGA file was given.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kind = c.what;
        if (windows_converter() && (kind == "device" || kind == "being written" || kind == "being read")) {
            platform_note("no /dev/zero, and another process's lock is not the one the converter sees");
            continue;
        }
        temp_dir dir;
        support::write_file(dir.file("in.dem"), dem);
        ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
#ifdef _WIN32
        const run_result r = convert(c.answers, dir.path());
#else
        // Other conversions hold the writer's lock on busy.tga and a reader's
        // lock on read.tga while this one runs.
        const int busy = ::open(dir.file("busy.tga").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(busy, 0);
        ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);
        const int reading = ::open(dir.file("read.tga").c_str(), O_RDONLY | O_CREAT, 0644);
        ASSERT_GE(reading, 0);
        ASSERT_EQ(::flock(reading, LOCK_SH | LOCK_NB), 0);
        const run_result r = convert(c.answers, dir.path());
        ::close(busy);
        ::close(reading);
#endif
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(r.err.substr(at, end - at));
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0].rfind("Cannot open \"", 0), 0u) << r.err;
        // Windows refuses a directory as it opens it, in its own words.
        const bool directory_by_system = windows_converter() && kind == "directory";
        if (directory_by_system) platform_note("a directory as input is refused by the open, in the system's words");
        if (c.system_reason || directory_by_system) {
            const std::string before_why = c.last_line.substr(0, c.last_line.find(": ") + 2);
            EXPECT_EQ(lines[1].rfind(before_why, 0), 0u) << lines[1];
            // The same reason as the refusal's own line gives.
            const std::string why = lines[0].substr(lines[0].find("\": ") + 3);
            EXPECT_EQ(lines[1], before_why + why) << r.err;
        } else {
            EXPECT_EQ(lines[1], c.last_line);
        }
    }
}

}  // namespace
