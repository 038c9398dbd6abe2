// The image output stream: its buffer, the header kept for last, and the
// order of a close; what each kind of target does is in io/out_targets.cpp.
#include "io/file.h"

#include <cstring>

#include "io/memory.h"
#include "io/out_targets.h"
#include "io/messages.h"
#include "io/refusals.h"

namespace file {

using namespace messages::reason;

// All three targets are built with the buffer in a single allocation, so open() only has to pick
// one.
struct out_file::storage {
    unsigned char buffer[kBufferSize];
    char name[kNameBytes];
    file_target regular;
    pipe_target pipe;
    null_target null_device;
};

namespace {

char no_name[1] = {0};

}  // namespace

out_file::out_file()
    : storage_(allocated<storage>()),
      buffer_(storage_ ? storage_->buffer : nullptr),
      name_(storage_ ? storage_->name : no_name),
      target_(storage_ ? &storage_->regular : nullptr) {
    name_[0] = '\0';
}

// The close comes first because it still uses the buffer and the target, which both live in the
// storage.
out_file::~out_file() {
    close();
    release(storage_);
}

void out_file::fail_for(const char* reason) {
    if (!reason) return;
    failed_ = true;
    why_ = reason;
}

void out_file::open(const char* name, const identity* keep, std::size_t keep_count) {
    close();
    // The stream counts as failed until a descriptor is had, so each early return leaves it so.
    failed_ = true;
    why_ = "";
    if (const char* refused = keep_name(name_, name, ready())) {
        why_ = refused;
        return;
    }
    sys::file_info info;
    const int fd = open_output(name, keep, keep_count, info, why_);
    if (fd < 0) return;
    fd_ = fd;
    failed_ = false;
    used_ = 0;
    delivered_ = 0;
    discarded_ = false;
    target_ = info.kind == sys::file_kind::regular       ? static_cast<out_target*>(&storage_->regular)
              : info.kind == sys::file_kind::null_device ? static_cast<out_target*>(&storage_->null_device)
                                                         : static_cast<out_target*>(&storage_->pipe);
    target_->open(fd_, name_, info.id);
}

void out_file::drain() {
    // After a failure the bytes are dropped, yet the buffer is still emptied, so write() finds
    // room again and its loop ends.
    if (!failed_) fail_for(target_ ? target_->take(buffer_, used_) : why_);
    delivered_ += used_;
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

void out_file::write_last(const unsigned char* bytes, std::size_t count) {
    // The offset offered is that of the next byte of the stream. When the target keeps the bytes,
    // zeros hold their place until finish() writes them there.
    if (!target_ || !target_->keep_last(bytes, count, delivered_ + used_)) {
        write(bytes, count);
        return;
    }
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
    // Dropping the buffered bytes keeps the drain in close() from writing them into a file just
    // emptied.
    used_ = 0;
    discarded_ = true;
    target_->discard();
}

const char* out_file::left_behind() const { return target_ ? target_->left_behind() : kLeftEmpty; }

bool out_file::close() {
    if (fd_ < 0) return true;
    // The order matters: the last bytes go out before finish() completes the image, a failure
    // discards it while the descriptor is still open, and a failure of the close itself is
    // recorded last.
    drain();
    if (!failed_ && !discarded_) fail_for(target_->finish());
    if (failed_ && !discarded_) target_->discard();
    const char* failed_close = target_->close(!failed_, discarded_);
    fd_ = -1;
    fail_for(failed_close);
    return !failed_;
}

}  // namespace file
