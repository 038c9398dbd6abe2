// The text of every line the converter writes to standard error, and the one
// way a name appears in such a line.
#include "io/messages.h"

#include <cstdarg>
#include <cstdio>

#include "platform/compiler.h"
#include "io/console.h"

namespace messages {
namespace {

// A name as a line shows it: each control byte as '?', cut where a line
// would be cut anyway.
class shown {
public:
    explicit shown(const char* name) {
        std::size_t n = 0;
        for (; name[n] != '\0' && n + 1 < sizeof text_; ++n)
            text_[n] = console::is_control_byte(static_cast<unsigned char>(name[n])) ? '?' : name[n];
        text_[n] = '\0';
    }
    const char* c_str() const { return text_; }

private:
    char text_[kLineBytes];
};

void format(line& out, const char* format, ...) ORVELAN_PRINTF(2, 3);
void format(line& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(out.text, sizeof out.text, format, args);
    va_end(args);
    if (length < 0) out.text[0] = '\0';
}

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
fault input_ended_at_input_name() { return of_kind(fault_kind::input_ended_at_input_name); }
fault input_ended_at_output_name() { return of_kind(fault_kind::input_ended_at_output_name); }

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

fault cannot_reopen(const char* file) { return about(fault_kind::cannot_reopen, file); }
fault single_row_stitch(const char* file) { return about(fault_kind::single_row_stitch, file); }

fault second_file_wider(const char* second, long second_count, long first_count, const char* first) {
    fault made = about(fault_kind::second_file_wider, second);
    made.count = second_count;
    made.other_count = first_count;
    made.other_file = first;
    return made;
}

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

fault count_out_of_columns(const char* file, long fields, long columns) {
    fault made = about(fault_kind::count_out_of_columns, file);
    made.count = fields;
    made.other_count = columns;
    return made;
}

line line_of(const fault& what) {
    line out;
    out.text[0] = '\0';
    const shown file(what.file);
    const shown other_file(what.other_file);
    const shown found(what.found);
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
        format(out, "Input ended before the name of the input DEM file was given.");
        break;
    case fault_kind::input_ended_at_output_name:
        format(out, "Input ended before the name of the output TGA file was given.");
        break;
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
    case fault_kind::cannot_reopen:
        format(out, "Cannot open %s again for the second pass over its profiles.", file.c_str());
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
        format(out,
               "%s gives %li profiles in bytes 859 to 864 of its header but %li by its fields: the header is "
               "not in the standard columns.",
               file.c_str(), what.other_count, what.count);
        break;
    }
    return out;
}

void show(const fault& what) { console::error_line("%s", line_of(what).text); }

}  // namespace messages
