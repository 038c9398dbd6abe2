// Where an open image's bytes go, by what its name names: a regular file
// (the header written last), a pipe (held, and sent at the close), the null device.
#ifndef ORVELAN_IO_OUT_TARGETS_H
#define ORVELAN_IO_OUT_TARGETS_H

#include <cstddef>
#include <cstdint>

#include "io/file.h"
#include "platform/system.h"

namespace file {

// One kind of target; out_file keeps the buffer and the failure, the target
// the descriptor and what only its kind needs. Each call that can fail
// returns the reason in plain words, or null.
class out_target {
public:
    virtual ~out_target() = default;
    // Takes the open descriptor of the file named `name` (storage that
    // outlives the open), whose identity is `id`.
    virtual void open(int fd, const char* name, const sys::identity& id) = 0;
    // The buffer's bytes, as it drains: written through to the descriptor
    // unless the target holds them.
    virtual const char* take(const unsigned char* bytes, std::size_t count);
    // The bytes that make the file an image, which belong at `at`: true when
    // the target keeps them for the close (the stream writes zeros in their
    // place), false when they go with the rest.
    virtual bool keep_last(const unsigned char*, std::size_t, std::uint64_t) { return false; }
    // What is still held, delivered at the close of an image that has not
    // failed.
    virtual const char* finish() { return nullptr; }
    // An image that failed or was discarded leaves nothing that passes for
    // one.
    virtual void discard() {}
    // Closes the descriptor. `ok` says nothing failed so far, `discarded`
    // that the image was given up; the reason is that of a close that
    // failed an image so far ok.
    virtual const char* close(bool ok, bool discarded);
    // What a failed or discarded image left, in plain words.
    virtual const char* left_behind() const = 0;

protected:
    int fd_ = -1;
};

// A regular file: zeros where the header belongs until every other byte is
// written, then the header; a failure empties the file, by a second
// descriptor or by its name if the close itself failed. An image whose name
// no longer names the file written fails too.
class file_target final : public out_target {
public:
    void open(int fd, const char* name, const sys::identity& id) override;
    bool keep_last(const unsigned char* bytes, std::size_t count, std::uint64_t at) override;
    const char* finish() override;
    void discard() override;
    const char* close(bool ok, bool discarded) override;
    const char* left_behind() const override;

private:
    bool empty_by_name();
    // Why the name given no longer names the file written, or null.
    const char* name_lost();

    const char* name_ = "";
    sys::identity id_;
    unsigned char last_[out_file::kMaxLast];
    std::size_t last_count_ = 0;
    std::uint64_t last_at_ = 0;
    bool emptied_ = true;  // whether the last emptying worked
    const char* under_name_ = nullptr;  // what is under a lost name, or null
};

// A pipe cannot take bytes back, so it gets the whole image at the close,
// from memory: a run that ends before then sends nothing, and one that ends
// during the delivery leaves its reader a whole header and part of the
// pixels.
class pipe_target final : public out_target {
public:
    ~pipe_target() override;

    void open(int fd, const char* name, const sys::identity& id) override;
    const char* take(const unsigned char* bytes, std::size_t count) override;
    const char* finish() override;
    void discard() override { held_size_ = 0; }
    const char* close(bool ok, bool discarded) override;
    const char* left_behind() const override;

private:
    unsigned char* held_ = nullptr;
    std::size_t held_size_ = 0;
    std::size_t held_capacity_ = 0;
    std::uint64_t sent_ = 0;  // bytes of the image the reader took
};

// The null device gets every byte as it comes; there is nothing to take back.
class null_target final : public out_target {
public:
    void open(int fd, const char*, const sys::identity&) override { fd_ = fd; }
    const char* left_behind() const override;
};

}  // namespace file

#endif
