// What the converter tells the user on standard error: the faults that end a
// run or refuse a name, each one line, and the reasons those lines give.
#ifndef ORVELAN_IO_MESSAGES_H
#define ORVELAN_IO_MESSAGES_H

#include <cstddef>

namespace messages {

// Reasons in the program's own words, for a line that gives one after a
// colon; the system's reasons come from the system layer.
namespace reason {
// Why a name is refused as an input or an output.
constexpr char kInputFile[] = "it is one of this run's input files";
constexpr char kTerminal[] = "it is a terminal, and an image is binary data";
constexpr char kDevice[] = "it is a device, not a file";
constexpr char kDirectory[] = "it is a directory";
constexpr char kSocket[] = "it is a socket, not a file";
constexpr char kNotAFile[] = "it is not a file, a FIFO or the null device";
constexpr char kNoReader[] = "it is a FIFO that nobody reads";
constexpr char kBusy[] = "it is being written by another conversion";
constexpr char kBeingRead[] = "it is being read by another conversion";
constexpr char kNoMemory[] = "not enough memory to hold the image for a pipe";
constexpr char kNoBuffers[] = "not enough memory for the file buffers";
constexpr char kNameTooLong[] = "the name is too long for the system";
// A typed name past the dialogue's name buffers (39 characters and the zero
// byte), which is refused whole rather than cut.
constexpr char kLongerThanBuffer[] = "it is longer than the 39 characters a name may hold";
constexpr char kNotRegular[] = "it is not a regular file, and a DEM is read twice from its start";
constexpr char kStandardInput[] = "it is standard input";
constexpr char kStandardOutput[] = "it is standard output";
constexpr char kStandardError[] = "it is standard error";

// What a failed image left where it went.
constexpr char kLeftEmpty[] = "it is left empty";
constexpr char kNotEmptied[] = "it could not be emptied";
constexpr char kNoneSent[] = "none of it was sent";
constexpr char kPartSent[] = "its reader may have only part of it";

// Why a finished image is not under the name given, and what is there.
constexpr char kNameRemoved[] = "its name was removed during the run";
constexpr char kNothingUnderName[] = "no image is under that name";
constexpr char kNameTaken[] = "another file took its name during the run";
constexpr char kOtherFileKept[] = "that file is left as it is";
}  // namespace reason

// What went wrong, as the line that tells it. The part of the program that
// finds a fault makes it (with one of the functions below) and hands it up;
// control/ shows it, and ends the run for every kind but a refused name.
enum class fault_kind {
    none,
    cannot_open,            // file, why
    no_file_buffers,
    no_grid_memory,
    input_ended_at_mode,
    input_ended_at_input_name,  // and the last name refused there: file, why
    input_ended_at_output_name, // the same
    no_profiles,            // file
    negative_profile_count, // file, count
    no_elevations,          // file
    longest_too_long,       // file, count, limit
    profile_too_long,       // profile, file, count, limit
    cannot_read,            // file, why
    cannot_reopen,          // file, why
    input_changed,          // file
    single_row_stitch,      // file
    second_file_wider,      // file, count, other_count, other_file
    stitch_too_wide,        // file, other_file, count, limit
    image_not_written,      // file, why, left
    image_not_finished,     // file, why, left
    cut_short,              // file, profile, count
    no_first_profile,       // file, found
    count_out_of_columns,   // file, count, other_count
};

// The names and reasons are the caller's: they must outlive the fault, which
// is shown as soon as it reaches control/.
struct fault {
    fault_kind kind = fault_kind::none;
    const char* file = "";        // the file the line is about
    const char* other_file = "";  // the other file of a stitch
    long profile = 0;             // a profile's number, counted from 1
    long count = 0;               // profiles or elevations the file gives
    long other_count = 0;         // the other file's profiles
    long limit = 0;               // the most that the grids hold
    const char* why = "";         // a reason, the system's or one above
    const char* left = "";        // what a failed image left behind
    const char* found = "";       // text of the file where something else belongs

    explicit operator bool() const { return kind != fault_kind::none; }
};

// A typed name the prompt cannot open (the prompt asks again).
fault cannot_open(const char* file, const char* why);
// Memory that cannot be had.
fault no_file_buffers();
fault no_grid_memory();
// Standard input that ends before the dialogue has its answer. At a name
// prompt the line also gives the last name refused there and why, when one
// was: a script's last line of standard error then says what went wrong.
fault input_ended_at_mode();
fault input_ended_at_input_name(const char* last_refused = "", const char* why = "");
fault input_ended_at_output_name(const char* last_refused = "", const char* why = "");
// A DEM's profile count and lengths that make no image the grids can hold.
fault no_profiles(const char* file);
fault negative_profile_count(const char* file, long count);
fault no_elevations(const char* file);
fault longest_too_long(const char* file, long longest, long limit);
fault profile_too_long(const char* file, long profile, long count, long limit);
// A DEM that cannot be read, or not again as the file the first pass read.
fault cannot_read(const char* file, const char* why);
fault cannot_reopen(const char* file, const char* why);
fault input_changed(const char* file);
// Two DEMs that cannot be stitched.
fault single_row_stitch(const char* file);
fault second_file_wider(const char* second, long second_count, long first_count, const char* first);
fault stitch_too_wide(const char* first, const char* second, long total, long limit);
// A DEM whose text ends before its last profile does (`profile` of
// `count`), that holds no first profile where its header ends (`found` is
// what stands there instead), or whose record A gives one profile count in
// bytes 859 to 864 and another by its fields (`fields`).
fault cut_short(const char* file, long profile, long count);
fault no_first_profile(const char* file, const char* found);
fault count_out_of_columns(const char* file, long fields, long columns);
// An image that could not be written whole, before the close or at it.
fault image_not_written(const char* file, const char* why, const char* left);
fault image_not_finished(const char* file, const char* why, const char* left);

// The longest line; a longer one (only a very long name makes one) is cut.
constexpr std::size_t kLineBytes = 1024;
struct line {
    char text[kLineBytes];
};

// A name as a line or the console shows it, cut at `capacity` - 1 bytes and
// zero-terminated: every control byte as '?', so that a name from a file of
// answers or a DEM cannot drive the terminal that shows it. The controls are
// the C0 bytes (below 0x20), DEL, and the C1 controls both as single bytes
// 0x80-0x9F (a Latin-1 name) and as the UTF-8 characters U+0080-U+009F,
// which many terminals obey as well (U+009B opens a control sequence). Any
// other valid UTF-8 character stands as it is. Returns the bytes stored.
std::size_t mask_name(const char* name, char* out, std::size_t capacity);

// The line of a fault, without its line end. Every name in it, and the text
// of a file it quotes, is masked as above. Nothing here takes memory.
line line_of(const fault& what);

// Writes the line of a fault, and its line end, to standard error once
// everything written before it is out.
void show(const fault& what);

}  // namespace messages

#endif
