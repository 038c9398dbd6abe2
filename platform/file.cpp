// Opening, reading, writing and closing the converter's files through the
// system's descriptors; the only place that touches a file descriptor.
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file {
namespace {

identity identity_of(const struct stat& st) {
    identity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
    return id;
}

// Standard input, output and error, where they are regular files: the answers
// a script reads and the log it writes must survive being named as the image.
bool is_a_standard_stream(const identity& id) {
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identity_of(st).same_as(id)) return true;
    }
    return false;
}

}  // namespace

void in_file::open(const char* name) {
    close();
    name_ = name;
    failed_ = true;
    // Non-blocking, so that a FIFO given as a DEM cannot hold the open forever.
    int fd = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    failed_ = false;
    id_ = identity_of(st);
}

void in_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    id_ = identity();
    pos_ = start_ = 0;
    len_ = 0;
    buffer_[0] = 0;
    end_ = UINT64_MAX;
}

unsigned char in_file::get_slow() {
    if (fd_ >= 0 && pos_ < end_) {
        ssize_t got;
        do {
            got = ::pread(fd_, buffer_, read_size_, static_cast<off_t>(pos_));
        } while (got < 0 && errno == EINTR);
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

void out_file::open(const char* name, const identity* keep, std::size_t keep_count) {
    close();
    name_ = name;
    failed_ = true;
    // Opened without truncation first: the file is emptied only once it is
    // known not to be one of the files this run reads or writes. Non-blocking,
    // so that a FIFO without a reader fails the open at once instead of
    // holding it for ever.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat st;
    bool refused = ::fstat(fd, &st) != 0 || is_a_standard_stream(identity_of(st));
    for (std::size_t k = 0; k < keep_count && !refused; ++k) refused = identity_of(st).same_as(keep[k]);
    // The image is written with ordinary blocking writes, whatever the file.
    refused = refused || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0;
    refused = refused || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0);
    if (refused) {
        ::close(fd);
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
        ssize_t put = ::write(fd_, p, left);
        if (put < 0 && errno == EINTR) continue;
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
    if (::ftruncate(fd_, 0) != 0) {
        // A device such as /dev/full cannot be emptied; there is nothing to leave.
    }
}

bool out_file::close() {
    if (fd_ < 0) return true;
    drain();
    bool ok = !failed_;
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    return ok;
}

}  // namespace file
