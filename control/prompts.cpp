// The file-name prompts: ask until the named DEM opens for reading, or the
// named TGA opens for writing, or standard input ends.
#include "orvelan.h"
#include "platform/console.h"

namespace {

void please_try_again() {
    console::write_text("Please try again.");
    console::end_line();
    console::end_line();
}

void cannot_open(const char* buffer) {
    console::write_text("**Cannot open");
    console::write_text(buffer);
    console::write_text("**");
    console::end_line();
    please_try_again();
}

// The name as typed, blanks included. A line too long for the name buffer is
// refused whole rather than cut, so that no file is opened under a name
// nobody typed: the refusal is written here and the caller asks again.
console::name_result read_file_name(char* buffer) {
    const console::name_result got = console::read_name(buffer, limits::kNameBuffer);
    if (got == console::name_result::too_long) {
        console::print("**Name longer than %i characters**", limits::kNameBuffer - 1);
        console::end_line();
        please_try_again();
    }
    return got;
}

}  // namespace

void orvelan::OpenForInput(file::in_file& someFile, char* infileBuffer) {
    for (;;) {
        console::end_line();
        console::end_line();
        console::write_text("Input the name of the input DEM file");
        console::end_line();
        console::end_line();
        console::write_text("Please type in the complete file name including the directory path");
        console::end_line();
        console::write_text("for example: a:\\infile.dem");
        console::end_line();
        console::end_line();
        const console::name_result got = read_file_name(infileBuffer);
        if (got == console::name_result::ended) {
            Halt("Input ended before the name of the input DEM file was given.");
            return;
        }
        if (got == console::name_result::too_long) continue;
        someFile.open(infileBuffer);
        if (!someFile.fail()) return;
        cannot_open(infileBuffer);
    }
}

void orvelan::OpenForOutput(file::out_file& otherFile, char* outfileBuffer) {
    // The DEMs of this run must survive a slip at this prompt: their names
    // are refused like a file that cannot be opened.
    file::identity inputs[2];
    std::size_t input_count = 0;
    if (infile1.is_open()) inputs[input_count++] = infile1.id();
    if (infile2.is_open()) inputs[input_count++] = infile2.id();

    for (;;) {
        console::end_line();
        console::end_line();
        console::write_text("Input the name of the output TGA file");
        console::end_line();
        console::end_line();
        console::write_text("Please type in the complete file name including");
        console::write_text(" the directory path");
        console::end_line();
        console::write_text("for example: a:\\outfile.tga");
        console::end_line();
        console::end_line();
        const console::name_result got = read_file_name(outfileBuffer);
        if (got == console::name_result::ended) {
            Halt("Input ended before the name of the output TGA file was given.");
            return;
        }
        if (got == console::name_result::too_long) continue;
        otherFile.open(outfileBuffer, inputs, input_count);
        if (!otherFile.fail()) return;
        cannot_open(outfileBuffer);
    }
}
