// Coverage-guided fuzz target over a whole conversion: the typed answers, one
// or two DEM files, the real constructor with both pipelines, the destructor.
//
// Input layout: the console answers, then for each DEM the marker <<DEM>>
// followed by the file's bytes. The first DEM is written as a.dem, the second
// (if a second marker follows) as b.dem, both in a temporary directory that
// is the working directory during the run, so the answers name them as
// typed. The process returns to its own working directory after each input;
// still give libFuzzer an absolute -artifact_prefix, since a crash inside a
// run happens in the temporary one. A '/' in the answers becomes '_', so
// every name the dialogue opens stays inside that directory. Whatever the
// answers name as the output is created there and wiped before the next
// input.
//
// Cost bound: an input is passed over when one of its DEMs gives a profile
// count whose raw grid would exceed kMaxCells cells. That grid has a row of
// 1500 bytes per profile whatever the profiles hold, and it is made before
// the profiles are measured, so count x 1500 is what the count alone costs
// (32767 profiles take 0.8 s and 400 MB under the sanitizers). The count is
// read by the converter's own header pass on a separate converter object;
// the run itself then repeats every read and every check.
//
// After each run two facts about the output are checked: a run that ends
// with status 1 leaves its output empty, and a run with status 0 leaves a
// TGA of exactly 786 + width x height bytes. A breach aborts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "orvelan.h"
#include "io/console.h"
#include "run_status.h"
#include "io/file.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr long kMaxCells = 4L * 1024 * 1024;
constexpr char kMarker[] = "<<DEM>>";
constexpr char kFirstDem[] = "a.dem";
constexpr char kSecondDem[] = "b.dem";

std::string work_dir;
int home_dir = -1;  // the working directory the process started in
// Console text of the probe and of the run. They outlive each input, since
// the console keeps a pointer to the last one it was given.
std::string probe_text;
std::string run_text;

// Removes every file in `dir`: the DEMs and outputs of an input.
bool empty_dir(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ::unlink((dir + "/" + e->d_name).c_str());
    }
    ::closedir(d);
    return true;
}

void remove_work_dir() {
    if (work_dir.empty()) return;
    if (empty_dir(work_dir)) ::rmdir(work_dir.c_str());
}

// Created on the first input and reused; entered for each input only, so
// that libFuzzer's relative corpus paths keep working between inputs.
void enter_work_dir() {
    if (work_dir.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvelan-fuzz-XXXXXX";
        home_dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home_dir < 0 || !::mkdtemp(&pattern[0])) {
            std::perror("orvelan fuzz: temporary directory");
            std::abort();
        }
        work_dir = pattern;
        std::atexit(remove_work_dir);
    }
    if (::chdir(work_dir.c_str()) != 0) {
        std::perror("orvelan fuzz: entering the temporary directory");
        std::abort();
    }
}

void leave_work_dir() {
    if (::fchdir(home_dir) != 0) {
        std::perror("orvelan fuzz: leaving the temporary directory");
        std::abort();
    }
}

void write_whole(const char* name, const std::string& bytes) {
    FILE* f = std::fopen(name, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::perror("orvelan fuzz: writing a DEM");
        std::abort();
    }
}

// Cells of the raw grid for the profile count the converter reads in `name`.
long raw_grid_cells(const char* name) {
    probe_text.clear();
    console::script("", &probe_text);  // no mode typed: the dialogue ends at once
    auto probe = std::make_unique<orvelan>();
    auto in = std::make_unique<file::in_file>();
    in->open(name);
    long cells = 0;
    if (!in->fail()) {
        std::int16_t rows = 0;
        probe->Common_Functions(*in, rows);
        if (rows > 0) cells = static_cast<long>(rows) * limits::kRowBytes;
    }
    return cells;
}

[[noreturn]] void breach(const char* what, const std::string& output) {
    std::fprintf(stderr, "orvelan fuzz: %s\n--- console ---\n%s\n", what, output.c_str());
    std::abort();
}

void check_output(int status, bool opened, const std::string& out_name,
                  const std::string& console_text) {
    if (status != 0 && status != 1) breach("exit status neither 0 nor 1", console_text);
    if (!opened) {
        if (status == 0) breach("status 0 without an output file", console_text);
        return;
    }
    struct stat st;
    if (::stat(out_name.c_str(), &st) != 0) breach("output file vanished", console_text);
    if (status == 1) {
        if (st.st_size != 0) breach("a run that ended early left a non-empty output", console_text);
        return;
    }
    FILE* f = std::fopen(out_name.c_str(), "rb");
    unsigned char head[limits::kTgaHeaderBytes] = {};
    std::size_t got = f ? std::fread(head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    if (got != sizeof head) breach("status 0 with an output shorter than a TGA header", console_text);
    // Width and height as the converter's 16-bit counts; a count below 1
    // writes no pixel rows.
    const auto width = static_cast<std::int16_t>(head[12] | (head[13] << 8));
    const auto height = static_cast<std::int16_t>(head[14] | (head[15] << 8));
    long pixels = (width > 0 && height > 0) ? static_cast<long>(width) * height : 0;
    if (st.st_size != limits::kTgaPrologueBytes + pixels)
        breach("status 0 with a TGA whose size does not match its header", console_text);
}

void convert(const std::string& input) {
    if (!empty_dir(work_dir)) std::abort();

    const std::size_t first = input.find(kMarker);
    std::string answers = input.substr(0, first);
    for (char& c : answers)
        if (c == '/') c = '_';
    if (first != std::string::npos) {
        const std::size_t from = first + sizeof kMarker - 1;
        const std::size_t second = input.find(kMarker, from);
        const std::size_t length = second == std::string::npos ? second : second - from;
        write_whole(kFirstDem, input.substr(from, length));
        if (second != std::string::npos)
            write_whole(kSecondDem, input.substr(second + sizeof kMarker - 1));
    }

    for (const char* name : {kFirstDem, kSecondDem})
        if (::access(name, F_OK) == 0 && raw_grid_cells(name) > kMaxCells) return;

    std::string& console_text = run_text;
    console_text.clear();
    console::script(answers, &console_text);
    run_status::set(run_status::kFinished);
    bool opened = false;
    std::string out_name;
    {
        auto run = std::make_unique<orvelan>();
        opened = run->outfile1.is_open();
        if (opened) out_name = run->outfileBuffer;
    }
    console::flush();
    const int status = run_status::get();
    // ORVELAN_FUZZ_SHOW=1 shows each run's dialogue, for looking at a finding.
    static const bool show = std::getenv("ORVELAN_FUZZ_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "%s[exit status %d]\n", console_text.c_str(), status);
    check_output(status, opened, out_name, console_text);
    run_status::set(run_status::kFinished);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    enter_work_dir();
    convert(std::string(reinterpret_cast<const char*>(data), size));
    leave_work_dir();
    return 0;
}
