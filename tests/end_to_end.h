// Running the real converter with answers piped on standard input: directly,
// under valgrind's memcheck, or as a cross build under an emulator; and the
// console texts of a run.
//
// With ORVELAN_VALGRIND set to a valgrind command prefix, every converter run
// goes through it, and the console text and image bytes must still be those
// of a plain run. ORVELAN_CONVERTER is the path of another build of the
// converter (a build with the C library shared for memcheck, a cross build),
// and ORVELAN_EMULATOR the words, separated by blanks, that start it (a cross
// tree's "qemu-s390x -L /usr/s390x-linux-gnu", "wine64"), empty for a
// program of this machine. ORVELAN_PLATFORM=windows says that it is a Windows
// build.
#ifndef ORVELAN_TESTS_END_TO_END_H
#define ORVELAN_TESTS_END_TO_END_H

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace e2e {

bool under_valgrind();
// The guard against a hung converter, longer under valgrind.
int guard_seconds();
// The words that start the converter, valgrind's prefix included.
std::vector<std::string> converter_argv();
// The converter binary itself, the last word of its command.
std::string converter_path();
// The converter runs under an emulator (ORVELAN_EMULATOR is set).
bool emulated();

// A Windows build under wine, where the system itself differs in two ways
// that the tests say and allow for: it drops trailing blanks from file
// names, and it has no FIFOs. The note goes to the test's output.
bool windows_converter();
void platform_note(const char* what);

// Every end-to-end test derives from this: under memcheck each stands aside
// when the converter cannot be checked, so that Memcheck.ConverterCanBeChecked
// alone fails and says why.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
};

// One run in `cwd` with `answers` on standard input; fails the test when the
// converter hung or valgrind found errors.
support::run_result convert(const std::string& answers, const std::string& cwd);
// Runs mode 1 on `dem` and returns the image's bytes ("" when none was made).
std::string mode1(const std::string& dem, support::run_result* result = nullptr);

// (size_t)-1 for a missing file.
std::size_t file_size(const std::string& path);
// The line that says why a run ended early: alone on standard error, while
// standard output ends with the closing lines. "" when the run did not end so.
std::string error_line(const support::run_result& r);

// ---------------------------------------------------------------- console texts
std::string banner();
extern const std::string kModePrompt;
extern const std::string kModeAgain;
extern const std::string kInputPrompt;
extern const std::string kOutputPrompt;
extern const std::string kClosing;
// Stands for one line of the converter's own wording (an early end).
extern const std::string kAnyLine;
std::string cannot_open(const std::string& name);
// `expected` matches `actual` where every kAnyLine stands for one non-empty
// line without its line end.
bool transcript_matches(const std::string& expected, const std::string& actual);

}  // namespace e2e

#endif
