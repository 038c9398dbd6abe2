// demgen - writes a synthetic USGS DEM ASCII file for tests, benchmarks and
// the README example.
//
// The file is one record A (the DEM header, 1024 bytes) followed by one
// record B per profile.  Profiles run south to north and are written west
// to east.  Each record B starts on a new 1024-byte block: the first block
// holds the 144-byte profile header and up to 146 elevations, every further
// block up to 170 elevations; blocks are blank padded to 1024 bytes.
//
// Everything is formatted into a single buffer and written in one go, so a
// 1201 x 1201 DEM takes a few tens of milliseconds.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The elevation counts follow from six-byte fields: 1024 - 144 leaves 880 bytes, room for 146
// fields with 4 bytes over, and 1024 bytes hold 170 fields, again with 4 over. The spare bytes
// stay blank, so no elevation straddles two blocks.
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kFirstBlockElevations = 146;
constexpr std::size_t kMoreBlockElevations = 170;
constexpr long kVoid = -32767;

const char *const kUsage =
    "usage: demgen [options] OUTPUT            (OUTPUT '-' writes to stdout)\n"
    "  --profiles N        number of profiles, west to east (default 50)\n"
    "  --length M          elevations per profile (default 40)\n"
    "  --vary              profiles shorter at the west and east edges, the\n"
    "                      middle one(s) M long\n"
    "  --lengths a,b,...   explicit profile lengths (overrides --profiles)\n"
    "  --min E --max E     header minimum / maximum elevation in metres;\n"
    "                      elevations are scaled into [min,max] (default 0 1000)\n"
    "  --landscape KIND    sample | ramp | flat | F | index (default sample)\n"
    "                        sample: ridge, peaks, valley, river and lake\n"
    "                        ramp:   min + (max-min)*(p+s)/(P-1 + M-1)\n"
    "                        flat:   every elevation = min\n"
    "                        F:      capital F at max on min, upright\n"
    "                        index:  min + (7p + 3s) mod (max-min+1)\n"
    "                      p = profile index from 0 (west), s = elevation\n"
    "                      index from 0 (south end of the profile)\n"
    "  --void p:s,...      write these cells as -32767\n"
    "  --utm               UTM zone 11 metres, 30 m spacing (default:\n"
    "                      geographic arc-seconds, 3\" spacing)\n"
    "  --newer             fill record A bytes 893-1024 (datums, edition, ...)\n"
    "  --eol none|lf|crlf  line end after every 1024-byte block (default none)\n"
    "  --name TEXT         quad name in record A (default\n"
    "                      \"SYNTHETIC TEST QUAD\")\n";

// Exits with status 2, which keeps bad arguments apart from the status 1 that main returns for
// output errors. Callers rely on it not returning: need_long and the next lambda carry on as if
// their value were good.
[[noreturn]] void usage_error(const std::string &why) {
    std::fprintf(stderr, "demgen: %s\n%s", why.c_str(), kUsage);
    std::exit(2);
}

// Takes the whole text as one decimal number and leaves out untouched on failure. Leading blanks
// and a sign pass, as strtol accepts them; empty text, "12x" and "12 " do not.
bool parse_long(const std::string &text, long &out) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would make
    // a good number look bad.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = v;
    return true;
}

// Both bounds are inclusive. A caller gets back a number within them or does not get control back
// at all.
long need_long(const std::string &opt, const std::string &text, long lo, long hi) {
    long v = 0;
    if (!parse_long(text, v) || v < lo || v > hi)
        usage_error("bad value for " + opt + ": '" + text + "'");
    return v;
}

// Empty parts are kept: "40,,42" gives three parts and an empty text gives one. The number parsing
// then refuses the empty part, so a stray separator ends as a usage error instead of being
// skipped.
std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return parts;
}

// Right-justified integer in a field of the given width (Fortran Iw).
void put_int(char *field, int width, long value) {
    // Digits come out lowest first, so they are collected in tmp and copied from the right end of
    // the field. -42 in width 6 is held as "24-" and lands as three untouched bytes followed by
    // "-42"; the left padding is whatever the buffer already holds, which is why main fills it
    // with blanks beforehand.
    char tmp[24];
    int n = 0;
    // Negating as unsigned gives the right magnitude even for the smallest long, whose negation
    // would overflow as a signed value.
    unsigned long mag = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                  : static_cast<unsigned long>(value);
    do {
        tmp[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    if (value < 0) tmp[n++] = '-';
    char *p = field + width;
    // The p > field test keeps the copy inside the field, so a neighbouring field is not
    // overwritten whatever the value.
    for (int i = 0; i < n && p > field; ++i) *--p = tmp[i];
}

// Fortran-style exponent format with the mantissa in [0.1,1): DIGITS
// significant digits, exponent letter EXP, right-justified in WIDTH bytes.
void put_real(char *field, int width, double value, int digits, char exp) {
    char out[48];
    // Zero needs its own branch: the general path adds one to the exponent and would print +01
    // where +00 is wanted.
    if (value == 0.0) {
        std::snprintf(out, sizeof out, "0.%0*d%c+00", digits, 0, exp);
    } else {
        char sci[48];  // d.ddddE+XX
        // The digit before the point counts as significant, hence digits - 1 after it. Rounding
        // happens here, before the exponent is read, so a carry is already accounted for: 9.999999
        // at six digits becomes 1.00000E+01.
        std::snprintf(sci, sizeof sci, "%.*E", digits - 1, std::fabs(value));
        const char *e = std::strchr(sci, 'E');
        // Moving the point one place left, from d.ddd to 0.dddd, raises the exponent by one. At 15
        // digits -421200 is first 4.21200000000000E+05 and ends as -0.421200000000000D+06.
        int exponent = std::atoi(e + 1) + 1;
        std::string mant;
        mant += sci[0];
        mant.append(sci + 2, static_cast<std::size_t>(e - (sci + 2)));
        std::snprintf(out, sizeof out, "%s0.%s%c%c%02d", value < 0 ? "-" : "", mant.c_str(), exp,
                      exponent < 0 ? '-' : '+', std::abs(exponent));
    }
    int n = static_cast<int>(std::strlen(out));
    if (n > width) n = width;
    std::memcpy(field + width - n, out, static_cast<std::size_t>(n));
}

void put_d24(char *field, double value) { put_real(field, 24, value, 15, 'D'); }
// Six digits make a positive value exactly 12 characters, as in 0.300000E+02 for 30, so this field
// has no byte to spare for a sign. The 24-byte form has room for one.
void put_e12(char *field, double value) { put_real(field, 12, value, 6, 'E'); }

// Field at 1-based byte column COL of a record.
char *at(char *record, int col) { return record + (col - 1); }

// Rounds the elevations beyond the first block up to whole blocks: 146 gives 1, 147 and 316 give
// 2, 317 gives 3. main sizes its buffer from this result, so it must agree with the point at which
// the record B loop moves to a new block.
std::size_t blocks_for(std::size_t m) {
    if (m <= kFirstBlockElevations) return 1;
    return 1 + (m - kFirstBlockElevations + kMoreBlockElevations - 1) / kMoreBlockElevations;
}

// Raw "sample" landscape at u (west 0 .. east 1), v (south 0 .. north 1):
// a ridge with two peaks in the north, a river valley in the south that
// runs into a lake in the south-east, a little texture on top.  Terms that
// depend on u or v alone are tabulated per profile and per row, so a cell
// costs two exponentials.
struct SampleColumn {  // terms of u
    // The fields from s23 on are sines and cosines of multiples of u. With their partners in
    // SampleRow they let sample_surface build the texture by the angle-sum formulas, without a
    // sine or cosine call per cell.
    double base, ridge_line, river_line, peak1, peak2, lake, s23, c23, s3, c3;
};
struct SampleRow {  // terms of v
    double v, base, peak1, peak2, lake, s5, c5, s19, c19;
};

// Each peak and the lake is a round Gaussian bump, which splits into a factor in u times a factor
// in v. The spreads 0.006, 0.008 and 0.012 must therefore match those in sample_row, or the bumps
// turn into ellipses. Together the two functions put the peaks at (0.30, 0.71) and (0.67, 0.60)
// and the lake at (0.76, 0.20).
SampleColumn sample_column(double u) {
    auto g = [](double d, double s) { return std::exp(-d * d / s); };
    return {0.08 * std::sin(3.0 * u + 1.0),
            0.76 - 0.22 * u + 0.04 * std::sin(7.0 * u),
            0.26 + 0.05 * std::sin(8.0 * u + 0.5),
            0.45 * g(u - 0.30, 0.006),
            0.34 * g(u - 0.67, 0.008),
            0.40 * g(u - 0.76, 0.012),
            std::sin(23.0 * u), std::cos(23.0 * u), std::sin(3.0 * u), std::cos(3.0 * u)};
}

SampleRow sample_row(double v) {
    auto g = [](double d, double s) { return std::exp(-d * d / s); };
    return {v, std::cos(2.0 * v), g(v - 0.71, 0.006), g(v - 0.60, 0.008), g(v - 0.20, 0.012),
            std::sin(5.0 * v), std::cos(5.0 * v), std::sin(19.0 * v), std::cos(19.0 * v)};
}

double sample_surface(const SampleColumn &c, const SampleRow &r) {
    double base = 0.30 + c.base * r.base + 0.10 * r.v;
    // The ridge and the river follow lines whose v depends on u, so their Gaussians do not split
    // into column and row factors and have to be evaluated per cell.
    double dr = (r.v - c.ridge_line) / 0.11;
    double ridge = 0.50 * std::exp(-dr * dr);
    double peaks = c.peak1 * r.peak1 + c.peak2 * r.peak2;
    double dv = (r.v - c.river_line) / 0.045;
    double wide = std::exp(-dv * dv / 6.0);  // valley floor and slopes
    // The product w2 * w2 * w2 is wide to the sixth power, which equals exp(-dv * dv). That gives
    // the narrow channel from the broad valley's exponential without a further call.
    double w2 = wide * wide;
    double valley = 0.20 * wide + 0.42 * w2 * w2 * w2;  // plus the river channel
    double lake = c.lake * r.lake;
    // 0.025 sin(23u + 5v) cos(19v - 3u)
    double texture = 0.025 * (c.s23 * r.c5 + c.c23 * r.s5) * (r.c19 * c.c3 + r.s19 * c.s3);
    return base + ridge + peaks - valley - lake + texture;
}

}  // namespace

// The stages depend on each other in order: options, profile lengths, void cells, elevations, then
// the blank buffer with record A and the records B. Nothing is opened for output until the buffer
// is complete, so a bad option leaves an existing file untouched.
int main(int argc, char **argv) {
    long profiles = 50, length = 40, emin = 0, emax = 1000;
    bool vary = false, utm = false, newer = false;
    std::vector<long> explicit_lengths;
    std::string landscape = "sample", eol_name = "none", name = "SYNTHETIC TEST QUAD";
    std::string void_list, output;
    bool have_output = false;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Whatever does not begin with two dashes is taken as the output path, which is how a lone
        // "-" for stdout gets through.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (have_output) usage_error("more than one output path");
            output = arg;
            have_output = true;
            continue;
        }
        std::string value;
        bool inline_value = false;
        // The first '=' splits the argument, so --name=A=B gives the value A=B. The option name
        // has to be cut down here before the comparisons below can match it.
        std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inline_value = true;
        }
        auto flag = [&]() {
            if (inline_value) usage_error(arg + " takes no value");
        };
        // Advances the loop's own index, so a separate value is not looked at again as an option
        // or an output path. That also lets a value start with a dash, as in --min -50.
        auto next = [&]() -> std::string {
            if (inline_value) return value;
            if (i + 1 >= argc) usage_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--profiles") profiles = need_long(arg, next(), 1, 100000);
        else if (arg == "--length") length = need_long(arg, next(), 1, 100000);
        else if (arg == "--vary") { flag(); vary = true; }
        else if (arg == "--lengths") {
            // Lengths are appended, so a repeated option adds profiles: "--lengths 3,4 --lengths
            // 5" gives three.
            for (const std::string &part : split(next(), ','))
                explicit_lengths.push_back(need_long(arg, part, 1, 100000));
        }
        else if (arg == "--min") emin = need_long(arg, next(), -99999, 999999);
        else if (arg == "--max") emax = need_long(arg, next(), -99999, 999999);
        else if (arg == "--utm") { flag(); utm = true; }
        else if (arg == "--newer") { flag(); newer = true; }
        else if (arg == "--eol") eol_name = next();
        else if (arg == "--name") name = next();
        else if (arg == "--landscape") landscape = next();
        else if (arg == "--void") void_list = next();
        else usage_error("unknown option " + arg);
    }
    // These checks wait until all options are read. Checked inside the loop, "--min 2000 --max
    // 3000" would fail against the default maximum of 1000.
    if (!have_output) usage_error("no output path");
    if (emin > emax) usage_error("--min is greater than --max");
    if (landscape != "sample" && landscape != "ramp" && landscape != "flat" && landscape != "F" &&
        landscape != "index")
        usage_error("unknown landscape '" + landscape + "'");
    std::string eol;
    if (eol_name == "lf") eol = "\n";
    else if (eol_name == "crlf") eol = "\r\n";
    else if (eol_name != "none") usage_error("bad value for --eol: '" + eol_name + "'");

    // Profile lengths and the southward offset of each profile's first
    // elevation in the full grid of rows (short profiles sit centred).
    std::vector<long> lengths;
    // Explicit lengths replace --length and --vary as well as --profiles.
    if (!explicit_lengths.empty()) {
        lengths = explicit_lengths;
    } else {
        lengths.assign(static_cast<std::size_t>(profiles), length);
        if (vary) {
            // The cut grows linearly from the middle to about a tenth of the length at both edges.
            // Subtracting the smallest cut keeps the middle at full length when no profile sits
            // exactly at 0.5: four profiles of 40 have cuts 4, 1, 1, 4 and become 37, 40, 40, 37.
            std::vector<long> cut(lengths.size());
            for (std::size_t p = 0; p < lengths.size(); ++p) {
                // A single profile counts as the middle, which avoids a division by zero.
                double x = lengths.size() > 1 ? static_cast<double>(p) / static_cast<double>(lengths.size() - 1) : 0.5;
                cut[p] = std::lround(2.0 * std::fabs(x - 0.5) * static_cast<double>(length) * 0.1);
            }
            long least = *std::min_element(cut.begin(), cut.end());
            for (std::size_t p = 0; p < lengths.size(); ++p) lengths[p] = std::max(1L, length - (cut[p] - least));
        }
    }
    const std::size_t n_profiles = lengths.size();
    const long rows = *std::max_element(lengths.begin(), lengths.end());
    // Cells of all profiles lie in one flat array, with cell s of profile p at first_cell[p] + s
    // and the extra last entry holding the total. Lengths 37, 40, 40, 37 give starts 0, 37, 77,
    // 117 and total 154, with offsets 1, 0, 0, 1; when the difference is odd the spare row falls
    // at the north end.
    std::vector<long> offset(n_profiles);
    std::vector<std::size_t> first_cell(n_profiles + 1, 0);
    for (std::size_t p = 0; p < n_profiles; ++p) {
        offset[p] = (rows - lengths[p]) / 2;
        first_cell[p + 1] = first_cell[p] + static_cast<std::size_t>(lengths[p]);
    }
    const std::size_t n_cells = first_cell[n_profiles];

    std::vector<char> is_void(n_cells, 0);
    std::size_t n_void = 0;
    if (!void_list.empty()) {
        for (const std::string &cell : split(void_list, ',')) {
            std::vector<std::string> ps = split(cell, ':');
            long p = 0, s = 0;
            // The order of the tests matters: p must be known to be in range before it indexes
            // lengths.
            if (ps.size() != 2 || !parse_long(ps[0], p) || !parse_long(ps[1], s) || p < 0 ||
                p >= static_cast<long>(n_profiles) || s < 0 || s >= lengths[static_cast<std::size_t>(p)])
                usage_error("bad --void cell '" + cell + "'");
            char &flag = is_void[first_cell[static_cast<std::size_t>(p)] + static_cast<std::size_t>(s)];
            // A cell listed twice is counted once, so the void percentage in record A stays right.
            if (!flag) ++n_void;
            flag = 1;
        }
    }

    // Elevations.
    const long range = emax - emin;
    // Starting from the minimum is all the flat landscape needs, and it is also the result for a
    // sample surface without relief.
    std::vector<long> elev(n_cells, emin);
    auto u_of = [&](std::size_t p) {
        return n_profiles > 1 ? static_cast<double>(p) / static_cast<double>(n_profiles - 1) : 0.5;
    };
    if (landscape == "ramp") {
        // The sum is zero for a single cell, which then gets the minimum. Wide integers are used
        // because the range times p + s can pass 32 bits.
        long long denom = static_cast<long long>(n_profiles - 1) + (rows - 1);
        for (std::size_t p = 0; p < n_profiles; ++p)
            for (long s = 0; s < lengths[p]; ++s) {
                long long num = static_cast<long long>(range) * (static_cast<long long>(p) + s);
                // Adding half the divisor rounds to the nearest metre. With the defaults the
                // divisor is 88, so p + s = 2 gives (4000 + 88) / 176 = 23, where 2000 / 88 is
                // about 22.7.
                elev[first_cell[p] + static_cast<std::size_t>(s)] =
                    denom > 0 ? emin + static_cast<long>((2 * num + denom) / (2 * denom)) : emin;
            }
    } else if (landscape == "index") {
        // The modulus is at least 1, since min does not exceed max, and adding one makes the
        // maximum reachable. For a range of 9, p = 2 and s = 3 give 23 mod 10 = 3 above the
        // minimum.
        long long mod = static_cast<long long>(range) + 1;
        for (std::size_t p = 0; p < n_profiles; ++p)
            for (long s = 0; s < lengths[p]; ++s)
                elev[first_cell[p] + static_cast<std::size_t>(s)] =
                    emin + static_cast<long>((static_cast<long long>(p) * 7 + static_cast<long long>(s) * 3) % mod);
    } else if (landscape == "F") {
        for (std::size_t p = 0; p < n_profiles; ++p) {
            // Positions are taken at cell centres, so with 50 profiles the stem covers p = 12 (u =
            // 0.25) to p = 20 (u = 0.41). The row position includes the profile's offset, which
            // keeps the bars level across profiles of different lengths.
            double u = (static_cast<double>(p) + 0.5) / static_cast<double>(n_profiles);
            for (long s = 0; s < lengths[p]; ++s) {
                double v = (static_cast<double>(offset[p] + s) + 0.5) / static_cast<double>(rows);
                bool stem = u >= 0.25 && u < 0.42 && v >= 0.12 && v < 0.88;
                bool top = u >= 0.25 && u < 0.78 && v >= 0.74 && v < 0.88;
                bool middle = u >= 0.25 && u < 0.66 && v >= 0.46 && v < 0.58;
                elev[first_cell[p] + static_cast<std::size_t>(s)] = (stem || top || middle) ? emax : emin;
            }
        }
    } else if (landscape == "sample") {
        // One entry per row of the full grid. A profile reads from its offset on, and offset plus
        // length does not exceed rows, so the index stays in range.
        std::vector<SampleRow> row_terms(static_cast<std::size_t>(rows));
        for (long r = 0; r < rows; ++r)
            row_terms[static_cast<std::size_t>(r)] =
                sample_row(rows > 1 ? static_cast<double>(r) / static_cast<double>(rows - 1) : 0.5);
        std::vector<double> raw(n_cells);
        for (std::size_t p = 0; p < n_profiles; ++p) {
            const SampleColumn column = sample_column(u_of(p));
            for (long s = 0; s < lengths[p]; ++s)
                raw[first_cell[p] + static_cast<std::size_t>(s)] =
                    sample_surface(column, row_terms[static_cast<std::size_t>(offset[p] + s)]);
        }
        auto mm = std::minmax_element(raw.begin(), raw.end());
        double lo = *mm.first, hi = *mm.second;
        // Equal extremes, as with a single cell, would divide by zero below.
        if (hi > lo) {
            // Below the water level the surface is a flat lake at min; the
            // land above rises from just over min to max.
            const double water = 0.2, shore = 0.03;
            for (std::size_t c = 0; c < n_cells; ++c) {
                // The lowest fifth of the relief becomes the lake and the rest is stretched from
                // 0.03 to 1. For a range of 1000, t = 0.2 gives 30 above the minimum, 0.6 gives
                // 515 and 1 gives 1000, so there is a visible step at the shore.
                double t = (raw[c] - lo) / (hi - lo);
                t = t < water ? 0.0 : shore + (1.0 - shore) * (t - water) / (1.0 - water);
                elev[c] = emin + std::lround(t * static_cast<double>(range));
            }
        }
    }
    // Voids go in last, so they do not disturb the scaling of the sample surface and are not
    // overwritten by a landscape.
    for (std::size_t c = 0; c < n_cells; ++c)
        if (is_void[c]) elev[c] = kVoid;

    // Planimetry.
    const double dx = utm ? 30.0 : 3.0, dy = dx;
    const double x0 = utm ? 324000.0 : -117.0 * 3600.0;
    const double y0 = utm ? 3762000.0 : 34.0 * 3600.0;
    // Ground coordinates of a cell. The offset moves the start of a short profile north, so cells
    // of the same grid row share one y.
    auto px = [&](std::size_t p) { return x0 + dx * static_cast<double>(p); };
    auto py = [&](std::size_t p, long s) { return y0 + dy * static_cast<double>(offset[p] + s); };

    // Buffer: record A plus every profile's blocks, all blank.
    const std::size_t stride = kBlock + eol.size();
    std::size_t n_blocks = 1;
    for (long m : lengths) n_blocks += blocks_for(static_cast<std::size_t>(m));
    std::string out(n_blocks * stride, ' ');
    char *buf = &out[0];
    if (!eol.empty())
        for (std::size_t b = 0; b < n_blocks; ++b) std::memcpy(buf + b * stride + kBlock, eol.data(), eol.size());

    // Record A.
    char *a = buf;
    // A longer name is cut at 144 bytes, just before the level code at column 145; a shorter one
    // keeps the blanks behind it.
    std::memcpy(a, name.data(), std::min<std::size_t>(name.size(), 144));
    put_int(at(a, 145), 6, 1);              // DEM level code
    put_int(at(a, 151), 6, 1);              // elevation pattern: regular
    put_int(at(a, 157), 6, utm ? 1 : 0);    // planimetric reference system
    put_int(at(a, 163), 6, utm ? 11 : 0);   // zone
    // Fifteen fields of 24 bytes from column 169 end right before the ground units at 529.
    for (int k = 0; k < 15; ++k) put_d24(at(a, 169 + 24 * k), 0.0);  // projection parameters
    put_int(at(a, 529), 6, utm ? 2 : 3);    // ground units: metres / arc-seconds
    put_int(at(a, 535), 6, 2);              // elevation units: metres
    put_int(at(a, 541), 6, 4);              // sides of the polygon
    // The corners run clockwise from the south-west, using the real ends of the first and last
    // profiles. Where those are shorter than the longest one, the polygon does not enclose every
    // cell.
    const std::size_t west = 0, east = n_profiles - 1;
    const double corners[8] = {px(west), py(west, 0),
                               px(west), py(west, lengths[west] - 1),
                               px(east), py(east, lengths[east] - 1),
                               px(east), py(east, 0)};
    for (int k = 0; k < 8; ++k) put_d24(at(a, 547 + 24 * k), corners[k]);
    // These are the requested limits, not extremes found in the data; the records B carry the
    // scanned ones.
    put_d24(at(a, 739), static_cast<double>(emin));
    put_d24(at(a, 763), static_cast<double>(emax));
    put_d24(at(a, 787), 0.0);               // counterclockwise angle
    put_int(at(a, 811), 6, 0);              // accuracy code
    put_e12(at(a, 817), dx);                // x, y, z resolution
    put_e12(at(a, 829), dy);
    put_e12(at(a, 841), 1.0);
    put_int(at(a, 853), 6, 1);              // rows of profiles
    put_int(at(a, 859), 6, static_cast<long>(n_profiles));
    if (newer) {
        // Rounded to a whole percent: 10 voids in 2000 cells are 0.5 and give 1, while 5 give 0.
        long percent_void = n_cells ? std::lround(100.0 * static_cast<double>(n_void) / static_cast<double>(n_cells)) : 0;
        const long fields[] = {4, 2, 3, percent_void, 1999, 2004};  // datums, edition, void %, dates
        for (int k = 0; k < 6; ++k) put_int(at(a, 893 + 6 * k), 6, fields[k]);
    }

    // Records B.
    std::size_t block = 1;
    for (std::size_t p = 0; p < n_profiles; ++p) {
        const long m = lengths[p];
        const long *e = &elev[first_cell[p]];
        // The flag any marks the first real elevation. Without it the initial zero would stay as
        // the minimum of a profile running from 300 to 900. A profile of voids alone reports 0 for
        // both.
        long lo = 0, hi = 0;
        bool any = false;
        for (long s = 0; s < m; ++s) {
            if (e[s] == kVoid) continue;
            if (!any || e[s] < lo) lo = e[s];
            if (!any || e[s] > hi) hi = e[s];
            any = true;
        }
        char *b = buf + block * stride;
        put_int(b, 6, 1);                          // row id
        put_int(b + 6, 6, static_cast<long>(p) + 1);  // column id
        put_int(b + 12, 6, m);                     // elevations in this profile
        put_int(b + 18, 6, 1);                     // columns in this profile
        put_d24(b + 24, px(p));
        put_d24(b + 48, py(p, 0));
        put_d24(b + 72, 0.0);                      // local datum
        put_d24(b + 96, static_cast<double>(lo));
        put_d24(b + 120, static_cast<double>(hi));
        char *field = b + 144;
        std::size_t room = kFirstBlockElevations;
        for (long s = 0; s < m; ++s) {
            // The new block is opened when a further elevation needs it, not when the old one
            // fills up, so a profile of exactly 146 stays in one block as blocks_for counts it.
            // Later blocks have no header and start with elevations at their first byte.
            if (room == 0) {
                b = buf + (++block) * stride;
                field = b;
                room = kMoreBlockElevations;
            }
            // The limits on --min and --max, -99999 and 999999, are the widest values that fit
            // these six bytes. Neighbouring fields may therefore touch, and a reader must go by
            // column, not by blanks.
            put_int(field, 6, e[s]);
            field += 6;
            --room;
        }
        // Steps past the last block used, even if partly filled, so the next profile starts on a
        // block of its own.
        ++block;
    }

    // Binary mode keeps the chosen line ends and the fixed block size as they were laid out.
    std::FILE *f = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "demgen: cannot open %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The flush or close comes before the && so that it runs even after a short write. It can also
    // fail by itself, when buffered bytes do not reach the disk, and that too must give status 1.
    ok = (f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0) && ok;
    if (!ok) {
        std::fprintf(stderr, "demgen: error writing %s\n", output.c_str());
        return 1;
    }
    return 0;
}
