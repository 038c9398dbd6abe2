// The rules that refuse a name as a DEM or as an image: every name the
// converter opens is judged here, and the reason of each refusal given.
#include "io/refusals.h"

#include <cstring>

#include "io/messages.h"

namespace file {

// Reasons of our own for refusing a name, beside the system's.
using namespace messages::reason;

namespace {

// The answers a script reads, the log it writes and the console itself must
// never receive the image, whatever kind of file each of them is.
const char* standard_stream_named(const sys::identity& id) {
    static const char* const kWhich[] = {kStandardInput, kStandardOutput, kStandardError};
    const int streams[] = {sys::kInput, sys::kOutput, sys::kError};
    for (int k = 0; k < 3; ++k) {
        sys::file_info info;
        if (sys::describe(streams[k], info) && info.id.same_as(id)) return kWhich[k];
    }
    return nullptr;
}

// Kinds of file that never take an image, whatever else is true of them.
const char* refused_kind(sys::file_kind kind) {
    switch (kind) {
    case sys::file_kind::terminal: return kTerminal;
    case sys::file_kind::device: return kDevice;
    case sys::file_kind::directory: return kDirectory;
    case sys::file_kind::socket: return kSocket;
    case sys::file_kind::other: return kNotAFile;
    default: return nullptr;
    }
}

// The refusal of a file that is not the null device, by what it is.
const char* refused_output(const sys::file_info& info) {
    const char* refused = standard_stream_named(info.id);
    return refused ? refused : refused_kind(info.kind);
}

}  // namespace

const char* keep_name(char* to, const char* name, bool have_storage) {
    const std::size_t length = std::strlen(name);
    if (!have_storage || length >= sys::kNameBytes) {
        to[0] = '\0';
        return have_storage ? kNameTooLong : kNoBuffers;
    }
    std::memcpy(to, name, length + 1);
    return nullptr;
}

int open_input(const char* name, sys::file_info& info, const char*& why) {
    const int fd = sys::open_for_reading(name);
    if (fd < 0) {
        why = sys::last_error_text();
        return -1;
    }
    if (!sys::describe(fd, info)) {
        why = sys::last_error_text();
        sys::close_file(fd);
        return -1;
    }
    if (info.kind != sys::file_kind::regular) {
        why = info.kind == sys::file_kind::directory ? kDirectory : kNotRegular;
        sys::close_file(fd);
        return -1;
    }
    // Held until the close: a run that names this file as its output is
    // refused meanwhile. A file that another conversion is writing is still
    // read; what it holds decides whether it reads as a DEM.
    (void)sys::lock_for_reading(fd);
    return fd;
}

int open_output(const char* name, const sys::identity* keep, std::size_t keep_count, sys::file_info& info,
                const char*& why) {
    // A device is refused by what its name names, before any open: opening
    // a serial port or a tape can already act on it.
    sys::file_info named;
    const bool exists = sys::describe_name(name, named);
    if (exists && named.kind != sys::file_kind::null_device) {
        if (const char* refused = refused_output(named)) {
            why = refused;
            return -1;
        }
    }

    // Opened without truncation first: the file is emptied only once it is
    // known to be nobody else's.
    const int fd = sys::open_for_writing(name);
    if (fd < 0) {
        why = sys::last_error_was_no_reader() ? kNoReader : sys::last_error_text();
        return -1;
    }
    const char* refused = nullptr;
    if (!sys::describe(fd, info)) {
        refused = sys::last_error_text();
    } else {
        // Windows knows NUL by its name only; once open it is a device like any.
        if (exists && named.kind == sys::file_kind::null_device) info.kind = sys::file_kind::null_device;
        if (info.kind != sys::file_kind::null_device) {
            refused = refused_output(info);
            for (std::size_t k = 0; k < keep_count && !refused; ++k)
                if (info.id.same_as(keep[k])) refused = kInputFile;
            // The exclusive lock fails against a writer's lock and against
            // readers' shared ones; a shared lock then tells which it was.
            if (!refused && !sys::lock_for_writing(fd)) refused = sys::lock_for_reading(fd) ? kBeingRead : kBusy;
            if (!refused && info.kind == sys::file_kind::regular && !sys::make_empty(fd))
                refused = sys::last_error_text();
        }
    }
    if (refused) {
        why = refused;
        sys::close_file(fd);
        return -1;
    }
    return fd;
}

}  // namespace file
