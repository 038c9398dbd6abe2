// The file-name prompts: ask until the named DEM opens for reading, or the
// named TGA opens for writing, or standard input ends.
#include "orvelan.h"
#include "io/console.h"

namespace {

void please_try_again() {
    console::write_text("Please try again.");
    console::end_line();
    console::end_line();
}

// The last name a prompt refused and why, kept as copies: the line that says
// the input ended names them, and by then the system's reason text may have
// been overwritten by a later failure.
struct refusal {
    char name[messages::kLineBytes] = "";
    char why[messages::kLineBytes] = "";
};

void copy_text(char* to, std::size_t capacity, const char* text) {
    std::size_t n = 0;
    for (; text[n] != '\0' && n + 1 < capacity; ++n) to[n] = text[n];
    to[n] = '\0';
}

// Standard error gives the reason of every refused name, once the lines on
// standard output that answer it are out.
void refuse(refusal& last, const char* name, const char* why) {
    copy_text(last.name, sizeof last.name, name);
    copy_text(last.why, sizeof last.why, why);
    messages::show(messages::cannot_open(last.name, last.why));
}

// The two lines of a name that did not open, then its reason.
void cannot_open(refusal& last, const char* buffer, const char* why) {
    console::write_text("**Cannot open");
    console::write_text(buffer);
    console::write_text("**");
    console::end_line();
    please_try_again();
    refuse(last, buffer, why);
}

// The texts of one file-name prompt.
struct name_prompt {
    const char* what;
    // The line about the directory path, which the output prompt writes in
    // two pieces.
    const char* guidance;
    const char* guidance_rest;
    const char* example;
};

constexpr name_prompt kInputPrompt = {
    "Input the name of the input DEM file",
    "Please type in the complete file name including the directory path", "",
    "for example: a:\\infile.dem",
};
constexpr name_prompt kOutputPrompt = {
    "Input the name of the output TGA file",
    "Please type in the complete file name including", " the directory path",
    "for example: a:\\outfile.tga",
};

void show(const name_prompt& prompt) {
    console::end_line();
    console::end_line();
    console::write_text(prompt.what);
    console::end_line();
    console::end_line();
    console::write_text(prompt.guidance);
    console::write_text(prompt.guidance_rest);
    console::end_line();
    console::write_text(prompt.example);
    console::end_line();
    console::end_line();
}

static_assert(limits::kNameBuffer == 40, "the reason for a name too long gives the limit as 39 characters");

// Asks until `open` takes the typed name (it returns null, or why not). The
// name is kept as typed, blanks included. A line too long for the name
// buffer is refused whole rather than cut, so that no file is opened under a
// name nobody typed; its reason shows as much of it as a line holds. False
// when standard input ended first; `last` then holds the last refusal.
template <typename Open>
bool ask_for_name(const name_prompt& prompt, char* buffer, refusal& last, Open open) {
    for (;;) {
        show(prompt);
        char typed[messages::kLineBytes];
        std::size_t length = 0;
        const console::name_result got = console::read_name(typed, sizeof typed, &length);
        if (got == console::name_result::ended) return false;
        if (got == console::name_result::too_long || length >= static_cast<std::size_t>(limits::kNameBuffer)) {
            console::print("**Name longer than %i characters**", limits::kNameBuffer - 1);
            console::end_line();
            please_try_again();
            refuse(last, typed, messages::reason::kLongerThanBuffer);
            continue;
        }
        // Shorter than the buffer: a zero byte typed in the line ends it sooner.
        copy_text(buffer, static_cast<std::size_t>(limits::kNameBuffer), typed);
        const char* why = open(buffer);
        if (!why) return true;
        cannot_open(last, buffer, why);
    }
}

}  // namespace

void orvelan::OpenForInput(file::in_file& someFile, char* infileBuffer) {
    refusal last;
    const bool named = ask_for_name(kInputPrompt, infileBuffer, last, [&](const char* typed) {
        someFile.open(typed);
        return someFile.fail() ? someFile.why() : nullptr;
    });
    if (!named) Halt(messages::input_ended_at_input_name(last.name, last.why));
}

void orvelan::OpenForOutput(file::out_file& otherFile, char* outfileBuffer) {
    // The DEMs of this run must survive a slip at this prompt: their names
    // are refused like a file that cannot be opened.
    file::identity inputs[2];
    std::size_t input_count = 0;
    if (infile1.is_open()) inputs[input_count++] = infile1.id();
    if (infile2.is_open()) inputs[input_count++] = infile2.id();

    refusal last;
    const bool named = ask_for_name(kOutputPrompt, outfileBuffer, last, [&](const char* typed) {
        otherFile.open(typed, inputs, input_count);
        return otherFile.fail() ? otherFile.why() : nullptr;
    });
    if (!named) Halt(messages::input_ended_at_output_name(last.name, last.why));
}
