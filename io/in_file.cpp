// The DEM input stream: its buffer, taken once, and the refills that read
// the file at the stream's position.
#include "io/file.h"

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

}  // namespace file
