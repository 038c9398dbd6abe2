// The text of every line the converter writes to standard error, and the one
// way a name appears in such a line.
#include "io/messages.h"

#include <cstdarg>
#include <cstdio>

#include "platform/compiler.h"
#include "io/console.h"

namespace messages {
namespace {

// The length of the valid UTF-8 character of two to four bytes that starts
// at `p`, or 0: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t utf8_length(const unsigned char* p) {
    // Both ends of each range count. The zero byte that ends a name lies outside every
    // continuation range, so the && chains below stop at it and no byte past it is read.
    auto in = [](unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; };
    const unsigned char lead = p[0];
    // 0xC0 and 0xC1 are left out as leads: they could only start overlong forms of ASCII
    // characters.
    if (in(lead, 0xC2, 0xDF)) return in(p[1], 0x80, 0xBF) ? 2 : 0;
    if (in(lead, 0xE0, 0xEF)) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form of a character under
        // U+0800; after 0xED one above 0x9F would be a surrogate, since ED A0 80 decodes to
        // U+D800.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return in(p[1], low, high) && in(p[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (in(lead, 0xF0, 0xF4)) {
        // F0 90 80 80 is U+10000, the first character that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last there is; the two bounds cut off what lies outside.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return in(p[1], low, high) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
    }
    // ASCII, a stray continuation byte and the leads 0xC0, 0xC1 and 0xF5 to 0xFF end here;
    // mask_name() then judges the byte on its own.
    return 0;
}

// A byte that is a control on its own: C0, DEL, or C1 in a Latin-1 name.
bool is_control_byte(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

// A name as a line shows it, cut where a line would be cut anyway.
class shown {
public:
    // The masked copy lives inside the object, so c_str() is good only as long as the object is;
    // line_of() keeps its three as locals until the line is formatted.
    explicit shown(const char* name) { mask_name(name, text_, sizeof text_); }
    const char* c_str() const { return text_; }

private:
    char text_[kLineBytes];
};

void format(line& out, const char* format, ...) ORVELAN_PRINTF(2, 3);
// vsnprintf cuts a long line at the array's size and still ends it with a zero byte. It then
// returns the length the whole line would have had, which is no failure; only a negative result
// empties the line.
void format(line& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(out.text, sizeof out.text, format, args);
    va_end(args);
    if (length < 0) out.text[0] = '\0';
}

// The fields not set keep their defaults, which are empty strings and zeros, not null pointers.
// line_of() relies on this when it masks all three names whatever the kind.
fault of_kind(fault_kind kind) {
    fault made;
    made.kind = kind;
    return made;
}

fault about(fault_kind kind, const char* file) {
    fault made = of_kind(kind);
    made.file = file;
    return made;
}

}  // namespace

fault cannot_open(const char* file, const char* why) {
    fault made = about(fault_kind::cannot_open, file);
    made.why = why;
    return made;
}

fault no_file_buffers() { return of_kind(fault_kind::no_file_buffers); }
fault no_grid_memory() { return of_kind(fault_kind::no_grid_memory); }
fault input_ended_at_mode() { return of_kind(fault_kind::input_ended_at_mode); }

// cannot_open() fills `file` and `why`, then the kind is replaced. With the default arguments both
// stay empty, which is how line_of() knows that no name was refused before the input ended.
fault input_ended_at_input_name(const char* last_refused, const char* why) {
    fault made = cannot_open(last_refused, why);
    made.kind = fault_kind::input_ended_at_input_name;
    return made;
}

fault input_ended_at_output_name(const char* last_refused, const char* why) {
    fault made = cannot_open(last_refused, why);
    made.kind = fault_kind::input_ended_at_output_name;
    return made;
}

fault no_profiles(const char* file) { return about(fault_kind::no_profiles, file); }

fault negative_profile_count(const char* file, long count) {
    fault made = about(fault_kind::negative_profile_count, file);
    made.count = count;
    return made;
}

fault no_elevations(const char* file) { return about(fault_kind::no_elevations, file); }

fault longest_too_long(const char* file, long longest, long limit) {
    fault made = about(fault_kind::longest_too_long, file);
    made.count = longest;
    made.limit = limit;
    return made;
}

fault profile_too_long(const char* file, long profile, long count, long limit) {
    fault made = about(fault_kind::profile_too_long, file);
    made.profile = profile;
    made.count = count;
    made.limit = limit;
    return made;
}

fault cannot_read(const char* file, const char* why) {
    fault made = about(fault_kind::cannot_read, file);
    made.why = why;
    return made;
}

fault cannot_reopen(const char* file, const char* why) {
    fault made = cannot_read(file, why);
    made.kind = fault_kind::cannot_reopen;
    return made;
}

fault input_changed(const char* file) { return about(fault_kind::input_changed, file); }
fault single_row_stitch(const char* file) { return about(fault_kind::single_row_stitch, file); }

// The line is about the second file, so that one goes in `file` and `count`, and the first in
// `other_file` and `other_count`.
fault second_file_wider(const char* second, long second_count, long first_count, const char* first) {
    fault made = about(fault_kind::second_file_wider, second);
    made.count = second_count;
    made.other_count = first_count;
    made.other_file = first;
    return made;
}

// Unlike in second_file_wider(), `file` is the first DEM here, and `count` is the sum of both
// files' profiles.
fault stitch_too_wide(const char* first, const char* second, long total, long limit) {
    fault made = about(fault_kind::stitch_too_wide, first);
    made.other_file = second;
    made.count = total;
    made.limit = limit;
    return made;
}

fault image_not_written(const char* file, const char* why, const char* left) {
    fault made = about(fault_kind::image_not_written, file);
    made.why = why;
    made.left = left;
    return made;
}

fault image_not_finished(const char* file, const char* why, const char* left) {
    fault made = image_not_written(file, why, left);
    made.kind = fault_kind::image_not_finished;
    return made;
}

fault cut_short(const char* file, long profile, long count) {
    fault made = about(fault_kind::cut_short, file);
    made.profile = profile;
    made.count = count;
    return made;
}

fault no_first_profile(const char* file, const char* found) {
    fault made = about(fault_kind::no_first_profile, file);
    made.found = found;
    return made;
}

// `count` takes the number read by fields and `other_count` the one from the fixed columns;
// line_of() prints them the other way round, columns first.
fault count_out_of_columns(const char* file, long fields, long columns) {
    fault made = about(fault_kind::count_out_of_columns, file);
    made.count = fields;
    made.other_count = columns;
    return made;
}

std::size_t mask_name(const char* name, char* out, std::size_t capacity) {
    // With no room even for the zero byte, nothing may be stored.
    if (capacity == 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    std::size_t used = 0;
    // Each step takes one character, a UTF-8 one whole, and stores one '?' or
    // its bytes; it stops where the next character no longer fits.
    while (*p != '\0') {
        const std::size_t length = utf8_length(p);
        // C2 80 to C2 9F encode U+0080 to U+009F. utf8_length() has already checked that the
        // second byte is at least 0x80, so only the upper bound is tested: C2 9B is masked, C2 A0
        // is kept.
        const bool c1_character = length == 2 && p[0] == 0xC2 && p[1] <= 0x9F;
        if (length > 1 && !c1_character) {
            // The >= keeps one byte for the ending zero. With a capacity of 4 and 1 byte used, a
            // three-byte character gives 1 + 3 >= 4 and the name ends before it, so no character
            // is stored in part.
            if (used + length >= capacity) break;
            for (std::size_t k = 0; k < length; ++k) out[used++] = static_cast<char>(p[k]);
            p += length;
            continue;
        }
        if (used + 1 >= capacity) break;
        // A C1 character shrinks from two bytes to one '?'. A byte outside valid UTF-8 that is no
        // control, such as 0xE9 in a Latin-1 name, is stored unchanged.
        out[used++] = c1_character || is_control_byte(*p) ? '?' : static_cast<char>(*p);
        // After a broken sequence only its first byte is passed, so the bytes behind it are each
        // looked at afresh and a control among them is still masked.
        p += c1_character ? 2 : 1;
    }
    out[used] = '\0';
    return used;
}

line line_of(const fault& what) {
    line out;
    // Kind `none` formats nothing, so its line must already be empty here.
    out.text[0] = '\0';
    // These are masked before the kind is known; those a kind does not use are just empty. `why`
    // and `left` are reasons, not names, and are printed as they were given.
    const shown file(what.file);
    const shown other_file(what.other_file);
    const shown found(what.found);
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // fault kind that has no line yet.
    switch (what.kind) {
    case fault_kind::none:
        break;
    case fault_kind::cannot_open:
        format(out, "Cannot open \"%s\": %s.", file.c_str(), what.why);
        break;
    case fault_kind::no_file_buffers:
        format(out, "Not enough memory for the file buffers.");
        break;
    case fault_kind::no_grid_memory:
        format(out, "Not enough memory for the image grids.");
        break;
    case fault_kind::input_ended_at_mode:
        format(out, "Input ended before a mode was chosen.");
        break;
    case fault_kind::input_ended_at_input_name:
    case fault_kind::input_ended_at_output_name: {
        const bool input = what.kind == fault_kind::input_ended_at_input_name;
        // The raw fields are tested, and both must be empty: an empty name that was refused for a
        // reason still gets the longer line, which tells that reason.
        if (what.file[0] == '\0' && what.why[0] == '\0') {
            format(out, "Input ended before the name of the %s file was given.", input ? "input DEM" : "output TGA");
        } else {
            format(out, "Input ended at the %s file prompt; the last name given, \"%s\", could not be opened: %s.",
                   input ? "input" : "output", file.c_str(), what.why);
        }
        break;
    }
    case fault_kind::no_profiles:
        format(out, "%s holds no profiles: is it a DEM file?", file.c_str());
        break;
    case fault_kind::negative_profile_count:
        format(out, "%s gives a profile count of %li; no image can be that wide.", file.c_str(), what.count);
        break;
    case fault_kind::no_elevations:
        format(out, "The profiles of %s hold no elevations: is it a DEM file?", file.c_str());
        break;
    case fault_kind::longest_too_long:
        format(out, "The longest profile of %s holds %li elevations; a profile may hold at most %li.",
               file.c_str(), what.count, what.limit);
        break;
    case fault_kind::profile_too_long:
        format(out, "Profile %li of %s holds %li elevations; a profile may hold at most %li.", what.profile,
               file.c_str(), what.count, what.limit);
        break;
    case fault_kind::cannot_read:
        format(out, "Cannot read %s: %s.", file.c_str(), what.why);
        break;
    case fault_kind::cannot_reopen:
        format(out, "Cannot read %s again for the second pass over its profiles: %s.", file.c_str(), what.why);
        break;
    case fault_kind::input_changed:
        format(out, "%s changed after the first pass over its profiles: the second pass would read another file.",
               file.c_str());
        break;
    case fault_kind::single_row_stitch:
        format(out, "%s has a single row of elevations, which a stitch drops: no rows are left to stitch.",
               file.c_str());
        break;
    case fault_kind::second_file_wider:
        format(out, "%s has %li profiles, more than the %li of %s; the second file may not be wider.",
               file.c_str(), what.count, what.other_count, other_file.c_str());
        break;
    case fault_kind::stitch_too_wide:
        format(out, "%s and %s together have %li profiles; a stitched image holds at most %li.", file.c_str(),
               other_file.c_str(), what.count, what.limit);
        break;
    case fault_kind::image_not_written:
        format(out, "Cannot write the image to %s: %s; %s.", file.c_str(), what.why, what.left);
        break;
    case fault_kind::image_not_finished:
        format(out, "Cannot finish writing %s: %s; %s.", file.c_str(), what.why, what.left);
        break;
    case fault_kind::cut_short:
        format(out, "%s ends inside profile %li of %li: the file is cut short.", file.c_str(), what.profile,
               what.count);
        break;
    case fault_kind::no_first_profile:
        format(out, "%s holds no profile where its header ends: \"%s\" stands where the first profile should be.",
               file.c_str(), found.c_str());
        break;
    case fault_kind::count_out_of_columns:
        // The order of the arguments matters: `other_count` is the number from the columns,
        // `count` the one by the fields.
        format(out,
               "%s gives %li profiles in bytes 859 to 864 of its header but %li by its fields: the header is "
               "not in the standard columns.",
               file.c_str(), what.other_count, what.count);
        break;
    }
    return out;
}

// The line goes through "%s" because a file name in it may hold a percent sign, which must not be
// read as a format. The temporary line lives until the call returns.
void show(const fault& what) { console::error_line("%s", line_of(what).text); }

}  // namespace messages
