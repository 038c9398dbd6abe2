// Shared test helpers: temporary directories and files, a converter whose
// dialogue has already ended, and running the real binary with piped answers.
#ifndef ORVELAN_TESTS_SUPPORT_H
#define ORVELAN_TESTS_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "orvelan.h"

namespace support {

// A fresh directory under $TMPDIR, removed with everything in it.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// A fixture from tests/data.
std::string data_path(const std::string& name);

// A converter whose dialogue ended at once (no answers), so that its members
// can be called one by one on small files and grids, as in a run that has not
// ended early. Console output of the
// calls collects in `out`; the exit status is reset afterwards.
class bare_converter {
public:
    bare_converter();
    ~bare_converter();
    orvelan& operator*() { return *converter_; }
    orvelan* operator->() { return converter_.get(); }
    // Console text written since the last call.
    std::string take_output();

private:
    std::string out_;
    std::unique_ptr<orvelan> converter_;
};

// Runs `program` with `args` in `cwd`, the bytes of `answers` on standard
// input, and returns what it wrote to standard output and its exit status.
// A run that takes longer than `guard_seconds` is killed (status -1): a guard
// against a hang, not a timing.
struct run_result {
    std::string out;
    std::string err;
    int status = -1;
    bool timed_out = false;
};
run_result run(const std::vector<std::string>& argv, const std::string& answers,
               const std::string& cwd, int guard_seconds = 10);

// DEM fields written by hand: text right-aligned in a field of `width`
// characters (longer text as it is), an I6 integer, and a D24.15 real as DEM
// files hold it (0.ddddddddddddddd, then D and the exponent).
std::string right(const std::string& text, std::size_t width);
std::string i6(long value);
std::string d24(double value);

// The converter binary and the DEM generator of this build.
std::string converter_binary();
std::string demgen_binary();
// Runs the generator with `args` (output path included); fails the test on error.
void demgen(const std::vector<std::string>& args);

}  // namespace support

#endif
