// The three targets of an image: a regular file, a pipe and the null device,
// each with what it does at a write, a failure and the close.
#include "io/out_targets.h"

#include <cstdlib>
#include <cstring>

#include "io/messages.h"
#include "io/refusals.h"

namespace file {

using namespace messages::reason;
namespace {

// Every byte to `fd`, counting those it took in `sent`; the system's reason
// when a write failed.
const char* write_all(int fd, const unsigned char* bytes, std::size_t count, std::uint64_t& sent) {
    while (count > 0) {
        const long put = sys::write_some(fd, bytes, count);
        if (put <= 0) return sys::last_error_text();
        bytes += put;
        count -= static_cast<std::size_t>(put);
        sent += static_cast<std::uint64_t>(put);
    }
    return nullptr;
}

}  // namespace

const char* out_target::take(const unsigned char* bytes, std::size_t count) {
    std::uint64_t sent = 0;
    return write_all(fd_, bytes, count, sent);
}

const char* out_target::close(bool ok, bool) {
    const bool closed = sys::close_file(fd_);
    fd_ = -1;
    return !closed && ok ? sys::last_error_text() : nullptr;
}

// ---------------------------------------------------------------- file

void file_target::open(int fd, const char* name, const sys::identity& id) {
    fd_ = fd;
    name_ = name;
    id_ = id;
    last_count_ = 0;
    emptied_ = true;
    under_name_ = nullptr;
    sys::empty_on_stop(fd);
}

bool file_target::keep_last(const unsigned char* bytes, std::size_t count, std::uint64_t at) {
    if (last_count_ != 0 || count > out_file::kMaxLast) return false;
    std::memcpy(last_, bytes, count);
    last_count_ = count;
    last_at_ = at;
    return true;
}

// The header last: from here on the file is the whole image, which is only
// a success while the name given still names it.
const char* file_target::finish() {
    if (last_count_ != 0 && !sys::write_at(fd_, last_, last_count_, last_at_)) return sys::last_error_text();
    return name_lost();
}

// The name removed (or its folder), or another file put in its place (a
// rename over it): the image went nowhere anyone will look, and the file
// written is emptied like any failed image, wherever it may be now.
const char* file_target::name_lost() {
    sys::file_info now;
    if (!sys::describe_named_file(name_, now)) {
        under_name_ = kNothingUnderName;
        return kNameRemoved;
    }
    if (now.kind == sys::file_kind::regular && now.id.same_as(id_)) return nullptr;
    under_name_ = kOtherFileKept;
    return kNameTaken;
}

void file_target::discard() {
    last_count_ = 0;
    emptied_ = sys::make_empty(fd_);
}

// When no second descriptor could be had, the name still reaches the file,
// unless another file has taken the name or another conversion has it open;
// false when the file could not be emptied that way.
bool file_target::empty_by_name() {
    const int fd = sys::open_for_writing(name_);
    if (fd < 0) return false;
    sys::file_info info;
    const bool emptied = sys::describe(fd, info) && info.kind == sys::file_kind::regular &&
                         info.id.same_as(id_) && sys::lock_for_writing(fd) && sys::make_empty(fd);
    sys::close_file(fd);
    return emptied;
}

// A close can still fail (a late write error on a network file system), and
// then the descriptor is gone: a second one of the same open file, which
// holds the lock with it, can still empty the file.
const char* file_target::close(bool ok, bool discarded) {
    const int spare = ok && !discarded ? sys::duplicate(fd_) : -1;
    sys::empty_on_stop(-1);
    const bool closed = sys::close_file(fd_);
    fd_ = -1;
    const char* failed = nullptr;
    if (!closed && ok) {
        failed = sys::last_error_text();
        if (spare >= 0) emptied_ = sys::make_empty(spare);
        else if (!discarded) emptied_ = empty_by_name();
    }
    if (spare >= 0) sys::close_file(spare);
    last_count_ = 0;
    return failed;
}

const char* file_target::left_behind() const {
    if (under_name_) return under_name_;
    return emptied_ ? kLeftEmpty : kNotEmptied;
}

// ---------------------------------------------------------------- pipe

pipe_target::~pipe_target() { std::free(held_); }

void pipe_target::open(int fd, const char*, const sys::identity&) {
    fd_ = fd;
    held_size_ = 0;
    sent_ = 0;
}

// The held image grows by doubling, from the size of the stream's buffer;
// memory that cannot be had fails the image like a write that cannot be made.
const char* pipe_target::take(const unsigned char* bytes, std::size_t count) {
    constexpr std::size_t kFirstCapacity = 64 * 1024;
    if (count == 0) return nullptr;
    if (held_size_ + count > held_capacity_) {
        std::size_t capacity = held_capacity_ ? held_capacity_ : kFirstCapacity;
        while (capacity < held_size_ + count) capacity *= 2;
        void* grown = std::realloc(held_, capacity);
        if (!grown) return kNoMemory;
        held_ = static_cast<unsigned char*>(grown);
        held_capacity_ = capacity;
    }
    std::memcpy(held_ + held_size_, bytes, count);
    held_size_ += count;
    return nullptr;
}

const char* pipe_target::finish() { return write_all(fd_, held_, held_size_, sent_); }

const char* pipe_target::close(bool ok, bool discarded) {
    const char* failed = out_target::close(ok, discarded);
    std::free(held_);
    held_ = nullptr;
    held_size_ = held_capacity_ = 0;
    return failed;
}

const char* pipe_target::left_behind() const { return sent_ > 0 ? kPartSent : kNoneSent; }

// ---------------------------------------------------------------- null device

const char* null_target::left_behind() const { return kLeftEmpty; }

}  // namespace file
