// The operating system under the console and the file streams, each system
// in one source file: standard streams, the key wait, files, stop handlers.
#ifndef ORVELAN_PLATFORM_SYSTEM_H
#define ORVELAN_PLATFORM_SYSTEM_H

#include <cstddef>
#include <cstdint>

namespace sys {

// Standard input, output and error by their descriptor numbers.
constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr int kError = 2;

// The longest file name the system opens, zero byte included: its own limit
// for a path (PATH_MAX on Linux).
constexpr std::size_t kNameBytes = 4096;

// ---------------------------------------------------------------- streams

// Up to `size` bytes of standard input: the count, 0 at its end (a read error
// counts as the end). Waits for input, also where another program made the
// stream non-blocking; an interrupted read is retried.
long read_input(char* buffer, std::size_t size);
// Writes every byte to standard output or error unless the stream refuses
// them; there is nowhere else to show console text. A non-blocking stream
// that is full is waited for; one that has gone takes nothing more.
void write_stream(int stream, const char* bytes, std::size_t size);
// True when the standard stream is a terminal (a console window on Windows).
bool is_terminal(int stream);
// Opens the null device on each of standard input, output and error that is
// closed, so that no file the run opens takes the number of one of them.
void open_closed_standard_streams();

// ---------------------------------------------------------------- key wait

// The terminal on standard input made raw (no echo, no line editing) for
// the key wait, and put back as it was; a stop between the two puts it back
// too. False when it cannot be made raw: no key is read then, and
// restore_terminal() is still called.
bool raw_terminal();
void restore_terminal();
// Whether the bytes of a key so far (`count` of them) call for another.
using key_continues = bool (*)(const unsigned char* bytes, std::size_t count);
// One key press from the raw terminal: its bytes go to `bytes` (at most
// `size`) and their count is returned, the first waited for, each further
// one taken while `continues` asks for it and it comes soon; the last may be
// one that could not continue the key. A console that hands out whole keys
// itself (Windows) takes the whole key and returns 0.
std::size_t read_key(unsigned char* bytes, std::size_t size, key_continues continues);

// ---------------------------------------------------------------- files

// Identity of an open file (device and inode; on Windows the volume serial
// number and the file index), to tell two names of the same file apart from
// two files.
struct identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
    // The system gave the file index but no volume (wine does so for the
    // standard streams a POSIX shell redirected): such an identity matches
    // on the index alone, so that the file is still refused as the output.
    bool any_device = false;
    bool same_as(const identity& other) const {
        return known && other.known && inode == other.inode &&
               (device == other.device || any_device || other.any_device);
    }
};

// What an open file is, as far as the streams care: the image may go to a
// regular file, a FIFO or pipe, or the null device, and nowhere else.
enum class file_kind { regular, fifo, null_device, terminal, device, directory, socket, other };

struct file_info {
    identity id;
    file_kind kind = file_kind::other;
    // A regular file's size in bytes and the time of the last change to its
    // bytes (in the system's own units), which tell a file rewritten in place.
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};

// Each returns a descriptor, or -1 when the file cannot be opened. An input
// open never waits (a FIFO without a writer); an output open never waits (a
// FIFO without a reader fails), creates a missing file and never empties one.
int open_for_reading(const char* name);
int open_for_writing(const char* name);
// Describes an open file, or a standard stream by its number; false when the
// system cannot say.
bool describe(int fd, file_info& info);
// Describes a file by its name without opening it, so that a device is never
// opened (opening a serial port or a tape can act on it); false when the name
// names nothing yet. Windows tells only devices (and NUL) this way.
bool describe_name(const char* name, file_info& info);
// Describes whatever a name names now, a file with its identity, a device by
// its name alone; false when the name names nothing, or the system cannot
// say.
bool describe_named_file(const char* name, file_info& info);
// Takes the advisory lock that makes a run the only writer of its output,
// without waiting; false when another process holds it. The close releases
// it, and so does the end of the process, however it ends.
bool lock_for_writing(int fd);
// Takes the shared lock that a run holds on each DEM while it reads it,
// without waiting: another run's lock for writing fails against it, and
// several readers share it. False when another process holds the lock for
// writing; the close releases it.
bool lock_for_reading(int fd);
// Writes all the bytes at `offset`, leaving the other bytes as they are;
// false when it cannot.
bool write_at(int fd, const unsigned char* bytes, std::size_t size, std::uint64_t offset);
// Up to `size` bytes from `offset` on: the count, 0 at the end of the file,
// -1 on a read error. An interrupted read is retried, and one that would
// wait (a descriptor made non-blocking) waits for the bytes and is retried.
long read_at(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset);
// Some of the bytes, at least one: the count, or -1 when the write failed.
long write_some(int fd, const unsigned char* bytes, std::size_t size);
// Cuts a regular file to no bytes; false when it cannot.
bool make_empty(int fd);
// False when the close reported a failure (such as a late write error).
bool close_file(int fd);
// A second descriptor of the same open file, or -1.
int duplicate(int fd);

// Every call above that fails keeps its own reason: the system's words for
// the last failure (strerror on POSIX, FormatMessage for a Windows call,
// strerror for a C runtime call), and whether it was an output open that
// found a FIFO without a reader.
const char* last_error_text();
bool last_error_was_no_reader();

// ---------------------------------------------------------------- memory

// Address space for a grid, at least `size` bytes, that reads as 0 until
// written; `size` becomes the length reserved. The system provides a page
// only when it is first touched, so that a grid costs the rows a run uses,
// not the rows its shape allows. With `huge_pages` the space is laid out for
// huge pages where the system has them (Linux's transparent huge pages, 2 MiB
// each): aligned to one, its length rounded up to whole ones, yet served in
// small pages until use_huge_pages() asks for them. Null when the system
// refuses the space (an address-space limit, memory exhausted).
unsigned char* reserve_space(std::size_t& size, bool huge_pages);
// Huge pages over the first `size` bytes of space that reserve_space laid
// out for them (`reserved` long): one trap and one clearing per huge page in
// place of one per 4 KiB, for a part that the run fills whole. Nothing where
// the space is in small pages or the system has no huge pages.
void use_huge_pages(unsigned char* base, std::size_t reserved, std::size_t size);
// Gives back space from reserve_space, with the length it reserved.
void release_space(unsigned char* base, std::size_t size);

// ---------------------------------------------------------------- stops

// Set once, before the banner. POSIX: every signal whose default action ends
// the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, the
// real-time signals, the core-dumping ones...) empties the output, puts the
// terminal back if the key wait has it raw, and ends the process by the same
// signal with its default action, so that a shell loop stops as it should; a
// signal the shell set to be ignored stays ignored, and one a host process (a
// fuzzer) already handles keeps its handler. Ctrl-Z (SIGTSTP) at a key wait
// puts the terminal back before the process stops, and SIGCONT makes it raw
// again for the wait that goes on. SIGPIPE and SIGXFSZ are ignored: an image
// write to a pipe nobody reads or past the size limit fails with EPIPE or
// EFBIG and takes the same path as a full disk. Windows: Ctrl-C, Ctrl-Break
// and the console closing stop the run, empty the output, put the console's
// mode back if the key wait has it raw, and end the process with the status
// they give by default.
void handle_stops();
// The open image file that a stop must empty (a regular file's descriptor),
// or -1 once there is none.
void empty_on_stop(int fd);

}  // namespace sys

#endif
