// Starting the converter for the end-to-end tests, the check that memcheck can
// follow it, and the fixed console texts of a run.
#include "end_to_end.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <elf.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace e2e {

namespace {

// Splits at whitespace only and knows no quoting, so a path that contains a blank comes apart into
// two words.
std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The converter another build names (ORVELAN_CONVERTER, one path), else
// this tree's.
std::string converter_binary() {
    const char* other = std::getenv("ORVELAN_CONVERTER");
    return other && *other ? std::string(other) : support::converter_binary();
}

#ifdef _WIN32
// valgrind runs no Windows program: there is no memcheck run to stand aside.
bool statically_linked(const std::string&) { return false; }
#else
// An unsigned field of `width` bytes at `at` in the byte order of the ELF
// file; 0 past its end.
std::uint64_t field(const std::string& elf, std::size_t at, unsigned width, bool big_endian) {
    if (at + width > elf.size()) return 0;
    std::uint64_t value = 0;
    for (unsigned k = 0; k < width; ++k) {
        const unsigned byte = static_cast<unsigned char>(elf[at + (big_endian ? k : width - 1 - k)]);
        value = (value << 8) | byte;
    }
    return value;
}

// Memcheck cannot replace malloc in a statically linked program and reports
// glibc's own start-up as errors: such a binary cannot be checked. An ELF
// file without a program interpreter is linked statically. The header is read
// as the file says it is written, 32- or 64-bit and either byte order (i686
// and armhf converters are 32-bit, s390x ones big-endian).
bool statically_linked(const std::string& path) {
    const std::string elf = support::read_file(path);
    if (elf.size() < EI_NIDENT || elf.compare(0, 4, ELFMAG) != 0) return false;
    const bool wide = elf[EI_CLASS] == ELFCLASS64;
    const bool big_endian = elf[EI_DATA] == ELFDATA2MSB;
    if (!wide && elf[EI_CLASS] != ELFCLASS32) return false;
    const std::size_t header_size = wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    if (elf.size() < header_size) return false;
    const std::uint64_t table = wide ? field(elf, offsetof(Elf64_Ehdr, e_phoff), 8, big_endian)
                                     : field(elf, offsetof(Elf32_Ehdr, e_phoff), 4, big_endian);
    const std::uint64_t entry = field(elf, wide ? offsetof(Elf64_Ehdr, e_phentsize) : offsetof(Elf32_Ehdr, e_phentsize),
                                      2, big_endian);
    const std::uint64_t count = field(elf, wide ? offsetof(Elf64_Ehdr, e_phnum) : offsetof(Elf32_Ehdr, e_phnum),
                                      2, big_endian);
    // p_type is the first word of a program header in both classes.
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t at = table + k * entry;
        if (at + 4 > elf.size()) return false;
        if (field(elf, static_cast<std::size_t>(at), 4, big_endian) == PT_INTERP) return false;
    }
    return true;
}
#endif

}  // namespace

bool under_valgrind() {
    const char* prefix = std::getenv("ORVELAN_VALGRIND");
    return prefix && *prefix;
}

// Programs run many times slower under valgrind, so the limit before a run counts as hung is
// longer there.
int guard_seconds() { return under_valgrind() ? 120 : 10; }

std::string converter_path() { return converter_binary(); }

std::vector<std::string> emulator() {
    const char* words = std::getenv("ORVELAN_EMULATOR");
    return words ? words_of(words) : std::vector<std::string>{};
}

bool emulated() { return !emulator().empty(); }

std::vector<std::string> converter_argv() {
    std::vector<std::string> argv;
    if (under_valgrind()) argv = words_of(std::getenv("ORVELAN_VALGRIND"));
    for (const std::string& word : emulator()) argv.push_back(word);
    argv.push_back(converter_binary());
    return argv;
}

bool windows_converter() {
#ifdef _WIN32
    return true;  // the test itself is a Windows program, and so is its converter
#endif
    const char* platform = std::getenv("ORVELAN_PLATFORM");
    return platform && std::string(platform) == "windows";
}

void platform_note(const char* what) { std::printf("[   NOTE   ] on Windows %s\n", what); }

void EndToEnd::SetUp() {
    // Being static, the answer is worked out once per process. The && keeps plain runs from
    // reading the binary at all.
    static const bool impossible = under_valgrind() && statically_linked(converter_path());
    if (impossible) GTEST_SKIP() << "the converter is linked statically; see Memcheck.ConverterCanBeChecked";
}

// A check of the memcheck runs alone; the plain runs leave it out.
TEST(Memcheck, ConverterCanBeChecked) {
    if (!under_valgrind()) GTEST_SKIP() << "not a memcheck run (ORVELAN_VALGRIND is empty)";
    EXPECT_FALSE(statically_linked(converter_path()))
        << converter_path() << " is linked statically: valgrind cannot replace its malloc and reports "
        << "glibc's start-up as errors, so no verdict of memcheck means anything. Run memcheck on a "
        << "dynamically linked build (ORVELAN_CONVERTER=path).";
}

support::run_result convert(const std::string& answers, const std::string& cwd) {
    support::run_result r = support::run(converter_argv(), answers, cwd, guard_seconds());
    EXPECT_FALSE(r.timed_out) << "the converter hung; answers: " << answers;
    // Valgrind normally passes on the program's own status, so the command in ORVELAN_VALGRIND has
    // to ask for 99 as its error exit code.
    EXPECT_NE(r.status, 99) << "valgrind found errors:\n" << r.err;
    return r;
}

// The image is returned as bytes; result may be null when the caller needs only those. EXPECT is
// used because ASSERT cannot stand in a function that returns a value.
std::string mode1(const std::string& dem, support::run_result* result) {
    support::temp_dir dir;
    support::write_file(dir.file("in.dem"), dem);
    support::run_result r = convert("1\nin.dem\nout.tga\n", dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    if (result) *result = r;
    return support::read_file(dir.file("out.tga"));
}

std::size_t file_size(const std::string& path) {
    struct stat st;
    // A failed stat gives the largest size_t, which tells a missing file from an empty one.
    if (::stat(path.c_str(), &st) != 0) return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(st.st_size);
}

// Returns the last line of standard error without its line end, or "" unless the output ends with
// the closing text and each earlier error line is a reason for a refused name.
std::string error_line(const support::run_result& r) {
    const std::string closing = "\nPress any key to continue\nDone\n";
    if (r.out.size() < closing.size() || r.out.compare(r.out.size() - closing.size(), closing.size(), closing) != 0)
        return "";
    if (r.err.size() < 2 || r.err.back() != '\n') return "";
    // The search starts before the final line end: for "a\nb\n" it finds index 1, start is 2 and
    // the result is "b". With a single line, npos + 1 wraps to 0 and the loop below does not run.
    const std::size_t start = r.err.rfind('\n', r.err.size() - 2) + 1;
    for (std::size_t at = 0; at < start; at = r.err.find('\n', at) + 1)
        if (r.err.compare(at, 13, "Cannot open \"") != 0) return "";
    return r.err.substr(start, r.err.size() - 1 - start);
}

// ---------------------------------------------------------------- console texts

std::string banner() {
    const std::string edge(49, '*');
    const std::string blank = "*" + std::string(47, ' ') + "*";
    // A null entry becomes the starred edge in the first and last row and an empty framed row
    // elsewhere.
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
        const std::string body = lines[k] ? lines[k] : (k == 0 || k == 15) ? edge : blank;
        // Row 11 is indented with eight blanks instead of a tab; the texts are compared byte for
        // byte, so this must stay.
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
// A marker byte that occurs in none of the fixed texts. It stands for a line without its line end,
// so expected texts add "\n" after it.
const std::string kAnyLine = "\x01";

// No blank separates the name from "open": "sub" gives "**Cannot opensub**".
std::string cannot_open(const std::string& name) { return "**Cannot open" + name + "**\nPlease try again.\n\n"; }

// Compares the literal text up to each marker, then lets the marker take the rest of that line in
// actual. For the marker plus "\n" against "x\n", the marker takes "x" and the "\n" is compared
// literally.
bool transcript_matches(const std::string& expected, const std::string& actual) {
    std::size_t e = 0, a = 0;
    while (e < expected.size()) {
        const std::size_t hole = expected.find(kAnyLine, e);
        const std::size_t literal = (hole == std::string::npos ? expected.size() : hole) - e;
        if (actual.compare(a, literal, expected, e, literal) != 0) return false;
        a += literal;
        e += literal;
        if (hole == std::string::npos) break;
        const std::size_t end = actual.find('\n', a);
        // A marker needs at least one character, so an empty line does not pass as a reason.
        if (end == std::string::npos || end == a) return false;
        a = end;
        e += kAnyLine.size();
    }
    // Text left over in actual is a mismatch too.
    return a == actual.size();
}

}  // namespace e2e
