// Binary file streams of the converter: a DEM input read a byte or a window
// at a time from a buffer of its own, and a TGA output kept whole or empty.
#ifndef ORVELAN_IO_FILE_H
#define ORVELAN_IO_FILE_H

#include <cstddef>
#include <cstdint>

#include "platform/system.h"

namespace file {

// Identity of an open file, to tell two names of the same file apart from
// two files.
using identity = sys::identity;

// The longest file name a stream keeps, zero byte included: the system's own
// limit. A longer name fails to open.
constexpr std::size_t kNameBytes = sys::kNameBytes;

// The name a stream was opened with, as stored in the stream's own storage
// ("" before the first open).
class file_name {
public:
    explicit file_name(const char* text) : text_(text) {}
    const char* c_str() const { return text_; }

private:
    const char* text_;
};

// Each stream takes the memory for its buffer and its name once, when it is
// made, from the heap: the converter object holds three streams, and their
// buffers would be most of its size on the stack of `main`. A stream that
// could not have its memory is not ready: every open of it fails.

// A DEM file opened for binary reading. Every get at or past the end of the
// file yields 0xFF; the position counts those gets too, so that record
// offsets stay meaningful in a file that ends early. Only a read that gives
// no bytes is the end of the file: a read that fails is a failure, which
// read_failed() reports, and from it on every get yields 0xFF without
// another read, so that a pass over a file that fails ends as quickly as
// one over a file that ends.
class in_file {
public:
    static constexpr unsigned char kEndByte = 0xFF;

    in_file();
    ~in_file();
    in_file(const in_file&) = delete;
    in_file& operator=(const in_file&) = delete;

    // Opens a regular file; anything else (a directory, a FIFO, a terminal)
    // counts as a failed open, since it cannot be read twice from its start.
    // The file stays locked for reading until the close (io/refusals.h).
    void open(const char* name);
    // The same open file again from its start, for the second pass: the
    // descriptor is kept, so that the pass reads the file the first one
    // read, whatever its name names by now.
    enum class rewind_result { same, changed, unknown };
    // `changed` when the file's size or its time of last change differ from
    // those at the open (the file was rewritten); `unknown` when the system
    // cannot say, and why() says why.
    rewind_result rewind();
    void close();
    bool ready() const { return storage_ != nullptr; }
    bool is_open() const { return fd_ >= 0; }
    bool fail() const { return failed_; }
    // Why the last open failed, in plain words.
    const char* why() const { return why_; }
    file_name name() const { return file_name(name_); }
    identity id() const { return id_; }
    // Whether a read failed since the open or the rewind, and the system's
    // reason, kept as the read failed.
    bool read_failed() const { return read_error_[0] != '\0'; }
    const char* read_error() const { return read_error_; }

    // After a seek back before the buffer, pos_ - start_ wraps around to a
    // huge unsigned value and fails the test, so that the slow path refills
    // from the new position; the same test covers both ends of the buffer.
    unsigned char get() {
        if (pos_ - start_ < len_) return buffer_[pos_++ - start_];
        return get_slow();
    }
    unsigned char peek() {
        if (pos_ - start_ < len_) return buffer_[pos_ - start_];
        unsigned char c = get_slow();
        --pos_;
        return c;
    }
    std::uint64_t tell() const { return pos_; }
    void seek(std::uint64_t offset) { pos_ = offset; }

    // The bytes already buffered from the current position on, for scanners
    // that work on the buffer directly; `count` is 0 when none are. A zero
    // byte always follows them, so that a scan for blanks or digits stops
    // there without checking the count.
    const unsigned char* window(std::size_t& count) const {
        std::uint64_t into = pos_ - start_;
        count = into < len_ ? len_ - static_cast<std::size_t>(into) : 0;
        return count ? buffer_ + into : buffer_ + len_;
    }
    void skip(std::size_t count) { pos_ += count; }
    // True once the position is known to lie at or past the end of the file:
    // every get from here on yields 0xFF.
    bool at_end() const { return pos_ >= end_; }
    // Caps the bytes one refill reads (1 to the buffer's size), so that tests
    // can put buffer ends wherever they like; the stream reads the same.
    void set_read_size(std::size_t bytes) {
        read_size_ = bytes < 1 ? 1 : bytes > kBufferSize ? kBufferSize : bytes;
    }

private:
    unsigned char get_slow();
    void forget_reads();

    static constexpr std::size_t kBufferSize = 64 * 1024;
    // The buffer comes last, so that its zero byte is the allocation's last:
    // a scan that reads past it leaves the heap block, where the sanitizer
    // build sees it, instead of landing in the name.
    struct storage {
        char name[kNameBytes];
        unsigned char buffer[kBufferSize + 1];  // the data, then a zero byte
    };
    storage* storage_;
    unsigned char* buffer_;  // storage_->buffer, or one zero byte without storage
    char* name_;             // storage_->name, or "" without storage
    int fd_ = -1;
    bool failed_ = false;
    identity id_;
    std::uint64_t end_ = UINT64_MAX;  // offset where a read first found nothing
    std::uint64_t pos_ = 0;    // logical position of the next get
    std::uint64_t start_ = 0;  // file offset of buffer_[0]
    std::size_t len_ = 0;      // bytes valid in buffer_
    std::size_t read_size_ = kBufferSize;  // bytes asked of one refill
    const char* why_ = "";
    std::uint64_t size_at_open_ = 0;
    std::int64_t modified_at_open_ = 0;
    // The system's words for a failed read; they fit a line with room over.
    static constexpr std::size_t kReasonBytes = 256;
    char read_error_[kReasonBytes] = "";
};

class out_target;

// A TGA file opened for binary writing (created, or emptied if it exists).
// A write that fails marks the stream failed; nothing is retried. Whatever
// ends a run, a file is either the whole image or no image: the bytes that
// make it one come last, and a failure empties it. Where the bytes go
// depends on what the name names (io/out_targets.h): a regular file, a pipe
// or the null device.
class out_file {
public:
    out_file();
    ~out_file();
    out_file(const out_file&) = delete;
    out_file& operator=(const out_file&) = delete;

    // Opens `name` for writing unless io/refusals.h refuses it; a refused
    // name counts as a failed open, and why() says why. The open file stays
    // locked against other writers until the close.
    void open(const char* name, const identity* keep, std::size_t keep_count);
    // Delivers what is still held, the bytes written with write_last() after
    // everything else, and closes the file. False when a write or the close
    // failed; a file is then emptied, by name if it must be, and a pipe's
    // reader may have had part of the image.
    bool close();
    bool ready() const { return storage_ != nullptr; }
    bool is_open() const { return fd_ >= 0; }
    bool fail() const { return failed_; }
    // Why the last open, write or close failed, in plain words.
    const char* why() const { return why_; }
    // What a failed or discarded image left where it went, in plain words:
    // a file emptied or not, a pipe sent none of it or part of it.
    const char* left_behind() const;
    file_name name() const { return file_name(name_); }

    void put(unsigned char byte) {
        if (used_ == kBufferSize) drain();
        buffer_[used_++] = byte;
    }
    void write(const unsigned char* bytes, std::size_t count);
    // Bytes that belong at the current position but make the file an image
    // (its header): a file holds zeros in their place until the close has
    // delivered every other byte, so that an image cut short at any instant,
    // a kill included, never looks whole. At most kMaxLast bytes.
    void write_last(const unsigned char* bytes, std::size_t count);
    // Delivers the buffer (a pipe's to memory); false when any write so far
    // failed.
    bool flush();
    // Leaves the file empty, so that an unfinished image never looks
    // complete, and lets nothing more reach it. A pipe has been sent nothing
    // before the close, and is sent nothing.
    void discard();

    static constexpr std::size_t kMaxLast = 32;

private:
    void drain();
    // Marks the stream failed for `reason`, unless it is null.
    void fail_for(const char* reason);

    static constexpr std::size_t kBufferSize = 64 * 1024;
    // The buffer, the name and the three targets, taken at once (io/out_file.cpp).
    struct storage;
    storage* storage_;
    unsigned char* buffer_;  // the buffer in storage_; never used without storage
    char* name_;             // the name in storage_, or "" without storage
    out_target* target_ = nullptr;  // where the open file's bytes go
    int fd_ = -1;
    bool failed_ = false;
    bool discarded_ = false;
    std::size_t used_ = 0;
    std::uint64_t delivered_ = 0;  // bytes taken out of buffer_ so far
    const char* why_ = "";
};

}  // namespace file

#endif
