// Opening, reading, writing and closing the converter's files over the system
// layer's descriptors, and the checks that keep an output from any file of
// the run.
#include "platform/file.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "io/messages.h"
#include "platform/signals.h"
#include "platform/system.h"

namespace file {
namespace {

// Reasons of our own for refusing a name, beside the system's, and what a
// failed image left behind: the texts of the lines that report them.
using namespace messages::reason;

// The answers a script reads, the log it writes and the console itself must
// never receive the image, whatever kind of file each of them is.
const char* standard_stream_named(const identity& id) {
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

// What a stream without storage points at: the zero byte after an empty
// window, and an empty name.
unsigned char no_bytes[1] = {0};
char no_name[1] = {0};

// Copies `name` into a stream's storage; false (and an empty name) when the
// storage is missing or the name does not fit.
bool keep_name(char* to, const char* name, bool have_storage) {
    const std::size_t length = std::strlen(name);
    if (!have_storage || length >= kNameBytes) {
        to[0] = '\0';
        return false;
    }
    std::memcpy(to, name, length + 1);
    return true;
}

}  // namespace

in_file::in_file()
    : storage_(new (std::nothrow) storage),
      buffer_(storage_ ? storage_->buffer : no_bytes),
      name_(storage_ ? storage_->name : no_name) {
    buffer_[0] = 0;
    name_[0] = '\0';
}

in_file::~in_file() {
    close();
    delete storage_;
}

void in_file::open(const char* name) {
    close();
    failed_ = true;
    why_ = "";
    if (!keep_name(name_, name, ready())) {
        why_ = ready() ? kNameTooLong : kNoBuffers;
        return;
    }
    int fd = sys::open_for_reading(name);
    if (fd < 0) {
        why_ = sys::last_error_text();
        return;
    }
    sys::file_info info;
    if (!sys::describe(fd, info) || info.kind != sys::file_kind::regular) {
        why_ = info.kind == sys::file_kind::directory ? kDirectory : kNotRegular;
        sys::close_file(fd);
        return;
    }
    fd_ = fd;
    failed_ = false;
    id_ = info.id;
}

void in_file::close() {
    if (fd_ >= 0) sys::close_file(fd_);
    fd_ = -1;
    id_ = identity();
    pos_ = start_ = 0;
    len_ = 0;
    buffer_[0] = 0;
    end_ = UINT64_MAX;
}

unsigned char in_file::get_slow() {
    if (fd_ >= 0 && pos_ < end_) {
        const long got = sys::read_at(fd_, buffer_, read_size_, pos_);
        if (got > 0) {
            start_ = pos_;
            len_ = static_cast<std::size_t>(got);
            buffer_[len_] = 0;
            return buffer_[pos_++ - start_];
        }
        end_ = pos_;  // the end of the file, or a read error, which counts as one
    }
    ++pos_;
    return kEndByte;
}

out_file::out_file()
    : storage_(new (std::nothrow) storage),
      buffer_(storage_ ? storage_->buffer : nullptr),
      name_(storage_ ? storage_->name : no_name) {
    name_[0] = '\0';
}

out_file::~out_file() {
    close();
    delete storage_;
}

void out_file::open(const char* name, const identity* keep, std::size_t keep_count) {
    close();
    failed_ = true;
    why_ = "";
    if (!keep_name(name_, name, ready())) {
        why_ = ready() ? kNameTooLong : kNoBuffers;
        return;
    }
    // A device is refused by what its name names, before any open: opening
    // a serial port or a tape can already act on it.
    sys::file_info named;
    const bool exists = sys::describe_name(name, named);
    if (exists && named.kind != sys::file_kind::null_device) {
        const char* refused = standard_stream_named(named.id);
        if (!refused) refused = refused_kind(named.kind);
        if (refused) {
            why_ = refused;
            return;
        }
    }

    // Opened without truncation first: the file is emptied only once it is
    // known to be nobody else's.
    const int fd = sys::open_for_writing(name);
    if (fd < 0) {
        why_ = sys::last_error_was_no_reader() ? kNoReader : sys::last_error_text();
        return;
    }
    sys::file_info info;
    const char* refused = nullptr;
    if (!sys::describe(fd, info)) {
        refused = sys::last_error_text();
    } else {
        // Windows knows NUL by its name only; once open it is a device like any.
        if (exists && named.kind == sys::file_kind::null_device) info.kind = sys::file_kind::null_device;
        if (info.kind != sys::file_kind::null_device) {
            refused = standard_stream_named(info.id);
            if (!refused) refused = refused_kind(info.kind);
            for (std::size_t k = 0; k < keep_count && !refused; ++k)
                if (info.id.same_as(keep[k])) refused = kInputFile;
            if (!refused && !sys::lock_for_writing(fd)) refused = kBusy;
            if (!refused && info.kind == sys::file_kind::regular && !sys::make_empty(fd))
                refused = sys::last_error_text();
        }
    }
    if (refused) {
        why_ = refused;
        sys::close_file(fd);
        return;
    }
    fd_ = fd;
    failed_ = false;
    used_ = 0;
    delivered_ = 0;
    last_count_ = 0;
    discarded_ = false;
    emptied_ = true;
    sent_ = 0;
    id_ = info.id;
    target_ = info.kind == sys::file_kind::regular       ? target::file
              : info.kind == sys::file_kind::null_device ? target::null_device
                                                         : target::pipe;
    if (target_ == target::file) sys::empty_on_stop(fd_);
}

void out_file::drain() {
    if (target_ == target::pipe) {
        hold(buffer_, used_);
    } else {
        const unsigned char* p = buffer_;
        std::size_t left = used_;
        while (left > 0 && !failed_) {
            const long put = sys::write_some(fd_, p, left);
            if (put <= 0) {
                failed_ = true;
                why_ = sys::last_error_text();
                break;
            }
            p += put;
            left -= static_cast<std::size_t>(put);
        }
    }
    delivered_ += used_;
    used_ = 0;
}

// A pipe's bytes wait in memory, which grows by doubling; memory that cannot
// be had fails the image like a write that cannot be made.
void out_file::hold(const unsigned char* bytes, std::size_t count) {
    if (failed_ || count == 0) return;
    if (held_size_ + count > held_capacity_) {
        std::size_t capacity = held_capacity_ ? held_capacity_ : kBufferSize;
        while (capacity < held_size_ + count) capacity *= 2;
        void* grown = std::realloc(held_, capacity);
        if (!grown) {
            failed_ = true;
            why_ = kNoMemory;
            return;
        }
        held_ = static_cast<unsigned char*>(grown);
        held_capacity_ = capacity;
    }
    std::memcpy(held_ + held_size_, bytes, count);
    held_size_ += count;
}

bool out_file::deliver_held() {
    const unsigned char* p = held_;
    std::size_t left = held_size_;
    while (left > 0) {
        const long put = sys::write_some(fd_, p, left);
        if (put <= 0) return false;
        p += put;
        left -= static_cast<std::size_t>(put);
        sent_ += static_cast<std::uint64_t>(put);
    }
    return true;
}

void out_file::write(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        if (used_ == kBufferSize) drain();
        std::size_t room = kBufferSize - used_;
        std::size_t take = count < room ? count : room;
        std::memcpy(buffer_ + used_, bytes, take);
        used_ += take;
        bytes += take;
        count -= take;
    }
}

void out_file::write_last(const unsigned char* bytes, std::size_t count) {
    if (target_ != target::file || last_count_ != 0 || count > kMaxLast) {
        // Nothing to take back from the null device, and a pipe holds every
        // byte until the close anyway.
        write(bytes, count);
        return;
    }
    std::memcpy(last_, bytes, count);
    last_count_ = count;
    last_at_ = delivered_ + used_;
    static const unsigned char kZeros[kMaxLast] = {};
    write(kZeros, count);
}

bool out_file::flush() {
    if (fd_ < 0) return false;
    drain();
    return !failed_;
}

void out_file::discard() {
    if (fd_ < 0 || discarded_) return;
    used_ = 0;
    last_count_ = 0;
    held_size_ = 0;
    discarded_ = true;
    // The null device and a pipe have nothing to empty: a pipe has been sent
    // nothing yet.
    if (target_ == target::file) emptied_ = sys::make_empty(fd_);
}

const char* out_file::left_behind() const {
    if (target_ == target::pipe) return sent_ > 0 ? kPartSent : kNoneSent;
    return emptied_ ? kLeftEmpty : kNotEmptied;
}

// When no second descriptor could be had, the name still reaches the file,
// unless another file has taken the name or another conversion has it open;
// false when the file could not be emptied that way.
bool out_file::empty_by_name() {
    const int fd = sys::open_for_writing(name_);
    if (fd < 0) return false;
    sys::file_info info;
    const bool emptied = sys::describe(fd, info) && info.kind == sys::file_kind::regular &&
                         info.id.same_as(id_) && sys::lock_for_writing(fd) && sys::make_empty(fd);
    sys::close_file(fd);
    return emptied;
}

bool out_file::close() {
    if (fd_ < 0) return true;
    drain();
    bool ok = !failed_;
    if (ok && !discarded_ && target_ == target::pipe) ok = deliver_held();
    // The header last: from here on the file is the whole image.
    if (ok && !discarded_ && last_count_ > 0) ok = sys::write_at(fd_, last_, last_count_, last_at_);
    if (!ok && !failed_) why_ = sys::last_error_text();
    if (!ok && !discarded_ && target_ == target::file) emptied_ = sys::make_empty(fd_);
    // A close can still fail (a late write error on a network file system),
    // and then the descriptor is gone: a second one of the same open file,
    // which holds the lock with it, can still empty the file.
    int spare = -1;
    if (target_ == target::file) {
        spare = ok && !discarded_ ? sys::duplicate(fd_) : -1;
        sys::empty_on_stop(-1);
    }
    const bool closed = sys::close_file(fd_);
    fd_ = -1;
    if (!closed && ok) {
        why_ = sys::last_error_text();
        ok = false;
        if (spare >= 0) emptied_ = sys::make_empty(spare);
        else if (target_ == target::file && !discarded_) emptied_ = empty_by_name();
    }
    if (spare >= 0) sys::close_file(spare);
    std::free(held_);
    held_ = nullptr;
    held_size_ = held_capacity_ = 0;
    last_count_ = 0;
    return ok;
}

}  // namespace file
