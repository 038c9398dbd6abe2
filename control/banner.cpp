// The opening banner: a framed box of 16 lines with the program's name and
// what it accepts, then a key wait.
#include "orvelan.h"
#include "io/console.h"

namespace {

// Every line of the box is 49 characters between its lead and its line end.
constexpr int kBoxWidth = 49;
constexpr char kEdge[] = "*************************************************";
constexpr char kBlank[] = "*                                               *";

struct banner_line {
    const char* lead;
    const char* text;
};

constexpr char kTab[] = "\t";
// The line that states the size limit is indented with eight blanks instead
// of a tab; it lines up with the others where a tab stop is eight columns.
constexpr char kEightBlanks[] = "        ";

constexpr banner_line kBanner[] = {
    {kTab, kEdge},
    {kTab, kBlank},
    {kTab, "*           Welcome to ORVELAN2.                *"},
    {kTab, kBlank},
    {kTab, "*   A console converter from USGS DEM ASCII     *"},
    {kTab, "*   elevation files to 8-bit gray TGA images,   *"},
    {kTab, "*   one gray level for every sample.            *"},
    {kTab, kBlank},
    {kTab, "*   The program accepts as input both native    *"},
    {kTab, "*   1:250,000 DEM files and files of arbitrary  *"},
    {kTab, "*   size converted by KELDAMOR.  The maximum    *"},
    {kEightBlanks, "*   allowable file size is rows x 1500 pixels.  *"},
    {kTab, kBlank},
    {kTab, "*   Follow the prompts to convert DEMS to TGAs  *"},
    {kTab, kBlank},
    {kTab, kEdge},
};

constexpr bool framed(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    return n == kBoxWidth && text[0] == '*' && text[kBoxWidth - 1] == '*';
}

constexpr bool all_framed() {
    for (const banner_line& line : kBanner)
        if (!framed(line.text)) return false;
    return true;
}
static_assert(all_framed(), "every banner line is 49 characters framed by asterisks");

}  // namespace

void orvelan::Write_Banner() {
    for (const banner_line& line : kBanner) {
        console::write_text(line.lead);
        console::write_text(line.text);
        console::end_line();
    }
    console::end_line();
    console::write_text("  Press any key to continue");
    console::end_line();
    console::wait_key();
}
