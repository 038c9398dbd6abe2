// Opening, reading, writing and closing the converter's files over the system
// layer's descriptors, and the checks that keep an output from any file of
// the run.
#include "platform/file.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/system.h"

namespace file {
namespace {

// Standard input, output and error, where they are regular files: the answers
// a script reads and the log it writes must survive being named as the image.
bool is_a_standard_stream(const identity& id) {
    for (int stream : {sys::kInput, sys::kOutput, sys::kError}) {
        sys::file_info info;
        if (sys::describe(stream, info) && info.regular && info.id.same_as(id)) return true;
    }
    return false;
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
    if (!keep_name(name_, name, ready())) return;
    int fd = sys::open_for_reading(name);
    if (fd < 0) return;
    sys::file_info info;
    if (!sys::describe(fd, info) || !info.regular) {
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
    if (!keep_name(name_, name, ready())) return;
    // Opened without truncation first: the file is emptied only once it is
    // known not to be one of the files this run reads or writes.
    int fd = sys::open_for_writing(name);
    if (fd < 0) return;
    sys::file_info info;
    bool refused = !sys::describe(fd, info) || is_a_standard_stream(info.id);
    for (std::size_t k = 0; k < keep_count && !refused; ++k) refused = info.id.same_as(keep[k]);
    refused = refused || (info.regular && !sys::make_empty(fd));
    if (refused) {
        sys::close_file(fd);
        return;
    }
    fd_ = fd;
    failed_ = false;
    used_ = 0;
}

void out_file::drain() {
    const unsigned char* p = buffer_;
    std::size_t left = used_;
    while (left > 0 && !failed_) {
        const long put = sys::write_some(fd_, p, left);
        if (put <= 0) {
            failed_ = true;
            break;
        }
        p += put;
        left -= static_cast<std::size_t>(put);
    }
    used_ = 0;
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

bool out_file::flush() {
    if (fd_ < 0) return false;
    drain();
    return !failed_;
}

void out_file::discard() {
    if (fd_ < 0) return;
    used_ = 0;
    if (!sys::make_empty(fd_)) {
        // A device such as /dev/full cannot be emptied; there is nothing to leave.
    }
}

bool out_file::close() {
    if (fd_ < 0) return true;
    drain();
    bool ok = !failed_;
    if (!sys::close_file(fd_)) ok = false;
    fd_ = -1;
    return ok;
}

}  // namespace file
