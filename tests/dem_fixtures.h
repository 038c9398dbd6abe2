// DEM text for the tests of dem/: record A in the standard columns, record B
// profiles of I6 elevations, whole files of both, written to a folder.
#ifndef ORVELAN_TESTS_DEM_FIXTURES_H
#define ORVELAN_TESTS_DEM_FIXTURES_H

#include <string>
#include <vector>

#include "support.h"

namespace dem_fixtures {

using support::d24;
using support::i6;
using support::right;

// Record A in the standard columns. Bytes 866 to 892 hold text that must be
// skipped as bytes; `tail` fills bytes 893 on, and the record is padded with
// blanks to `record_bytes`. `count_field` and `resolution` replace bytes 859
// to 864 and 817 to 852 when set, for layouts out of those columns.
struct record_a_fields {
    std::string name = "TEST QUAD";
    std::string min = "0.000000000000000D+00";
    std::string max = "0.254000000000000D+03";
    long profiles = 3;
    std::string tail;
    std::size_t record_bytes = 1024;
    std::string count_field;
    std::string resolution;
};

inline std::string record_a(const record_a_fields& f) {
    std::string a = f.name + std::string(144 - f.name.size(), ' ');
    a += i6(1) + i6(1) + i6(0) + i6(0);
    for (int k = 0; k < 15; ++k) a += d24(0);
    a += i6(3) + i6(2) + i6(4);
    const double corners[8] = {-324000, 108000, -324000, 111600, -320400, 111600, -320400, 108000};
    for (double c : corners) a += d24(c);
    a += right(f.min, 24) + right(f.max, 24) + d24(0);
    a += i6(0) + (f.resolution.empty() ? "0.300000E+01" "0.300000E+01" "0.100000E+01" : f.resolution);
    a += i6(1) + (f.count_field.empty() ? i6(f.profiles) : f.count_field);
    a += ' ';
    a += right("2 1 0 2 3", 27);  // contour interval and flags, skipped as bytes
    a += f.tail;
    return a + std::string(f.record_bytes - a.size(), ' ');
}

// Record B: row and column numbers, length, 1, five reals, the elevations.
inline std::string profile(int column, long length, const std::vector<int>& elevations) {
    std::string b = i6(1) + i6(column) + i6(length) + i6(1);
    b += d24(-324000 + 3.0 * column) + d24(108000) + d24(0) + d24(0) + d24(254);
    for (int e : elevations) b += i6(e);
    return b;
}

// Profiles numbered from `first_column` for the first, 2, 3, ... for the rest.
inline std::string dem(const record_a_fields& header, const std::vector<std::vector<int>>& profiles,
                int first_column = 1) {
    std::string bytes = record_a(header);
    for (std::size_t k = 0; k < profiles.size(); ++k)
        bytes += profile(k == 0 ? first_column : static_cast<int>(k) + 1,
                         static_cast<long>(profiles[k].size()), profiles[k]);
    return bytes;
}

inline std::string put(const support::temp_dir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    support::write_file(path, bytes);
    return path;
}
}  // namespace dem_fixtures

#endif
