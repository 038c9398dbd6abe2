// The DEM input stream: its buffer, taken once, and the refills that read
// the file at the stream's position.
#include "io/file.h"

#include <cstring>

#include "io/memory.h"
#include "io/refusals.h"

namespace file {
namespace {

// What a stream without storage points at: the zero byte after an empty
// window, and an empty name.
unsigned char no_bytes[1] = {0};
char no_name[1] = {0};

}  // namespace

in_file::in_file()
    : storage_(allocated<storage>()),
      buffer_(storage_ ? storage_->buffer : no_bytes),
      name_(storage_ ? storage_->name : no_name) {
    buffer_[0] = 0;
    name_[0] = '\0';
}

in_file::~in_file() {
    close();
    release(storage_);
}

void in_file::open(const char* name) {
    close();
    failed_ = true;
    why_ = "";
    if (const char* refused = keep_name(name_, name, ready())) {
        why_ = refused;
        return;
    }
    sys::file_info info;
    const int fd = open_input(name, info, why_);
    if (fd < 0) return;
    fd_ = fd;
    failed_ = false;
    id_ = info.id;
    size_at_open_ = info.size;
    modified_at_open_ = info.modified;
}

in_file::rewind_result in_file::rewind() {
    forget_reads();
    sys::file_info now;
    if (!sys::describe(fd_, now)) {
        why_ = sys::last_error_text();
        return rewind_result::unknown;
    }
    const bool same = now.size == size_at_open_ && now.modified == modified_at_open_;
    return same ? rewind_result::same : rewind_result::changed;
}

void in_file::close() {
    if (fd_ >= 0) sys::close_file(fd_);
    fd_ = -1;
    id_ = identity();
    forget_reads();
}

// Back to the file's start with nothing buffered, no end found and no read
// failed.
void in_file::forget_reads() {
    pos_ = start_ = 0;
    len_ = 0;
    buffer_[0] = 0;
    end_ = UINT64_MAX;
    read_error_[0] = '\0';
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
        end_ = pos_;
        if (got < 0) {
            std::strncpy(read_error_, sys::last_error_text(), kReasonBytes - 1);
            read_error_[kReasonBytes - 1] = '\0';
        }
    }
    ++pos_;
    return kEndByte;
}

}  // namespace file
