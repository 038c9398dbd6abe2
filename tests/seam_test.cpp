// The system layer on its own, as a plain program that runs natively and
// under wine: file calls, the locks, and the reason each failed call keeps.
//
//   seam_test [DIR]   (works in DIR, the current directory without one)
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system.h"

namespace {

// Counts failed checks over the whole run; main turns it into the exit status.
int failures = 0;

// Prints one line per check and goes on after a failure, so a single run shows every result.
// `detail` is printed for passed checks too, which puts the system's error texts into the output
// of a good run.
void check(const char* what, bool ok, const std::string& detail = "") {
    std::printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
    if (!ok) ++failures;
}

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

// Every failed call says why in its own words: a reason that is the text of
// no error at all ("Success", "No error") or that of the failure before it
// was not taken from the call that failed.
void failed_calls_keep_their_reasons(const std::string& dir) {
    // The folder is missing as well as the file, so a file left by an earlier run cannot make this
    // open succeed.
    const std::string missing = dir + "/no such folder/in.dem";
    check("an open of a missing file fails", sys::open_for_reading(missing.c_str()) < 0);
    // Kept as a copy, because the later write failure is compared with it.
    const std::string open_failure = sys::last_error_text();
    check("the open says why", !open_failure.empty() && open_failure != std::strerror(0), open_failure);

    const std::string name = dir + "/seam_read_only.bin";
    const int writer = sys::open_for_writing(name.c_str());
    const unsigned char byte = 'x';
    check("a new file opens for writing", writer >= 0 && sys::write_some(writer, &byte, 1) == 1);
    sys::close_file(writer);
    const int reader = sys::open_for_reading(name.c_str());
    check("the file opens for reading", reader >= 0);
    // The descriptor was opened for reading only, so the system has to refuse the write.
    check("a write at an offset to a reading descriptor fails", !sys::write_at(reader, &byte, 1, 0));
    const std::string write_failure = sys::last_error_text();
    // A missing path and a write to a read-only descriptor are different errors. The same text
    // twice would mean that the reason of the earlier open was still being reported.
    check("the write says its own reason", !write_failure.empty() && write_failure != std::strerror(0) &&
                                               write_failure != open_failure,
          write_failure);
    check("a plain write to it fails too", sys::write_some(reader, &byte, 1) < 0);
    const std::string plain_failure = sys::last_error_text();
    // Not compared with write_failure: both writes are refused on the same descriptor, so their
    // texts may rightly be equal.
    check("and says why", !plain_failure.empty() && plain_failure != std::strerror(0), plain_failure);
    sys::close_file(reader);
    // Removed only after both descriptors are closed, since Windows may refuse to delete a file
    // that is still open.
    std::remove(name.c_str());
}

// Makes one read of at most 64 bytes from offset 0, enough for the 8-byte file below; a longer
// file would be cut. A failed read gives the same "" as an empty file.
std::string read_all(int fd) {
    unsigned char buffer[64];
    const long got = sys::read_at(fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got)) : "";
}

// Writes, a write at an offset, reads, the emptying, the identity and the
// lock against a second writer, on one file.
void a_file_round_trip(const std::string& dir) {
    const std::string name = dir + "/seam_file.bin";
    // Clears what an interrupted run may have left, so the open below has to create the file and
    // the contents start empty.
    std::remove(name.c_str());
    const int fd = sys::open_for_writing(name.c_str());
    check("the output opens, created", fd >= 0);
    sys::file_info open_info;
    check("it is a regular file", sys::describe(fd, open_info) && open_info.kind == sys::file_kind::regular);
    check("the lock is taken", sys::lock_for_writing(fd));
    // Both descriptors belong to this process, so the lock has to hold between two opens of one
    // file. A lock kept per process, like the classic POSIX fcntl record locks, would let the
    // second one through.
    const int second = sys::open_for_writing(name.c_str());
    check("a second writer is held off", second >= 0 && !sys::lock_for_writing(second));
    if (second >= 0) sys::close_file(second);

    const unsigned char bytes[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    check("the bytes are written", sys::write_some(fd, bytes, sizeof bytes) == static_cast<long>(sizeof bytes));
    const unsigned char header[] = {'x', 'y'};
    // Replaces the third and fourth bytes, C and D, and leaves the length at 8: ABCDEFGH becomes
    // ABxyEFGH.
    check("a write at offset 2", sys::write_at(fd, header, sizeof header, 2));
    const int reader = sys::open_for_reading(name.c_str());
    sys::file_info reader_info;
    check("a second open is the same file", reader >= 0 && sys::describe(reader, reader_info) &&
                                                reader_info.id.same_as(open_info.id));
    // read_all starts at offset 0 each time, so the second call, made for the detail, does not
    // depend on where the first one ended.
    check("the file reads back with the two bytes in place", reader >= 0 && read_all(reader) == "ABxyEFGH",
          reader >= 0 ? read_all(reader) : "");
    unsigned char past[4];
    // Offset 8 is just behind the last of the 8 bytes. The end of the file has to be told from a
    // failure, so the result must be 0 and not negative.
    check("a read past the end gives 0", reader >= 0 && sys::read_at(reader, past, sizeof past, 8) == 0);
    const int copy = sys::duplicate(fd);
    check("a second descriptor of the file", copy >= 0);
    // The file is emptied through the copy and looked at through the separately opened reader,
    // which shows that the change reaches the file itself.
    check("the second descriptor empties it", copy >= 0 && sys::make_empty(copy) && read_all(reader).empty());
    if (copy >= 0) check("the copy closes", sys::close_file(copy));
    // The original descriptor must still close properly after its duplicate was closed.
    check("the file closes", sys::close_file(fd));
    if (reader >= 0) sys::close_file(reader);
    std::remove(name.c_str());

    sys::file_info null_info;
    check("the null device is told by its name",
          sys::describe_name(kNullDevice, null_info) && null_info.kind == sys::file_kind::null_device);
}

// The shared lock of the readers against the lock of a writer, and the file
// a name names told by its identity, size and time of last change.
void readers_and_names(const std::string& dir) {
    const std::string name = dir + "/seam_read.bin";
    const std::string other = dir + "/seam_other.bin";
    std::remove(name.c_str());
    std::remove(other.c_str());
    const unsigned char bytes[] = {'1', '2', '3'};
    int fd = sys::open_for_writing(name.c_str());
    check("a file to read is written", fd >= 0 && sys::write_some(fd, bytes, sizeof bytes) == 3);
    if (fd >= 0) sys::close_file(fd);

    const int first = sys::open_for_reading(name.c_str());
    const int second = sys::open_for_reading(name.c_str());
    // Both shared locks stay in place until the two readers are closed further down; the checks on
    // the writer in between depend on that.
    check("two readers share the lock", first >= 0 && second >= 0 && sys::lock_for_reading(first) &&
                                            sys::lock_for_reading(second));
    const int writer = sys::open_for_writing(name.c_str());
    check("a writer is held off by the readers", writer >= 0 && !sys::lock_for_writing(writer));
    // The same descriptor that was refused the writer's lock can take the shared one. That tells
    // readers from another writer, against whom the shared lock would fail too, as the check on
    // `late` shows.
    check("and told that they only read", writer >= 0 && sys::lock_for_reading(writer));
    // Closing gives up the shared lock just taken; kept open, it would stand in the way of the
    // writer's lock tested below.
    if (writer >= 0) sys::close_file(writer);
    sys::file_info by_fd, by_name;
    check("the name names the file open", first >= 0 && sys::describe(first, by_fd) &&
                                              sys::describe_named_file(name.c_str(), by_name) &&
                                              by_name.id.same_as(by_fd.id) && by_name.kind == sys::file_kind::regular);
    // Still 3 bytes although the name was opened for writing in between: opening alone must not
    // empty the file.
    check("its size", by_fd.size == sizeof bytes, std::to_string(by_fd.size));
    if (first >= 0) sys::close_file(first);
    if (second >= 0) sys::close_file(second);

    const int locked = sys::open_for_writing(name.c_str());
    // Possible only now that `first`, `second` and `writer` are all closed.
    check("with the readers gone a writer takes the lock", locked >= 0 && sys::lock_for_writing(locked));
    const int late = sys::open_for_reading(name.c_str());
    check("and holds a reader off", late >= 0 && !sys::lock_for_reading(late));
    if (late >= 0) sys::close_file(late);
    // Three bytes written at offset 3 behind the three already there make 6, twice the array.
    // by_fd is filled anew here, and its identity is used again below after the descriptor is
    // closed.
    check("a write that grows the file shows in its size",
          locked >= 0 && sys::write_at(locked, bytes, sizeof bytes, 3) && sys::describe(locked, by_fd) &&
              by_fd.size == 2 * sizeof bytes);
    if (locked >= 0) sys::close_file(locked);

    fd = sys::open_for_writing(other.c_str());
    if (fd >= 0) sys::close_file(fd);
    // Compared while both files exist. Had the first been removed already, the file system could
    // have given its identity to the new one.
    check("another file has another identity", sys::describe_named_file(other.c_str(), by_name) &&
                                                   !by_name.id.same_as(by_fd.id));
    std::remove(name.c_str());
    // No descriptor of the file is open any more, so nothing can keep the removed name alive.
    check("a removed name names nothing", !sys::describe_named_file(name.c_str(), by_name));
    std::remove(other.c_str());
}

}  // namespace

// Each of the three functions creates and removes its own files under names of its own, so none
// needs another to run first. The directory must exist and be writable.
int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    failed_calls_keep_their_reasons(dir);
    a_file_round_trip(dir);
    readers_and_names(dir);
    std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
    // The status is 1 for any number of failures, since a raw count could wrap to 0 where only its
    // low 8 bits are kept.
    return failures == 0 ? 0 : 1;
}
