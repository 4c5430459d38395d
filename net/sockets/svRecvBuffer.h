#pragma once
// A socket's receive buffer: bytes read from the socket wait here until the frame parser
// consumes them. Unread bytes are those from ReadOffset to Fill. The buffer is compacted
// only when fewer than four unread bytes remain (they are moved to the start), so that a
// frame that arrives in many pieces is not moved again and again; when an append does not
// fit, the unread bytes move to the start first and the buffer grows only if that is not
// enough. Not locked: the socket's lock guards it.

#include <cstdint>
#include <memory>

class TsvRecvBuffer {
public:
    static constexpr std::int32_t kInitialCapacity = 1024 * 1024;

    explicit TsvRecvBuffer(std::int32_t capacity = kInitialCapacity);

    std::int32_t Capacity() const { return capacity_; }
    std::int32_t ReadOffset() const { return readOffset_; }
    std::int32_t Fill() const { return fill_; }
    std::int32_t Pending() const { return fill_ - readOffset_; }
    const char* ReadPtr() const { return data_.get() + readOffset_; }
    char* WritePtr() { return data_.get() + fill_; }

    // Room for n more bytes at WritePtr (moving and growing as above); false when the memory
    // cannot be had or the size would pass the largest int32.
    bool Reserve(std::int32_t n);
    // n bytes were written at WritePtr.
    void Commit(std::int32_t n) { fill_ += n; }
    // Copies n bytes in; false as for Reserve.
    bool Append(const void* bytes, std::int32_t n);
    // n unread bytes are used up.
    void Consume(std::int32_t n);
    // Empty, keeping the memory.
    void Reset() { readOffset_ = fill_ = 0; }
    // A new empty buffer of exactly capacity bytes, its memory taken at the first Reserve.
    void Reallocate(std::int32_t capacity);

private:
    std::unique_ptr<char[]> data_;
    std::int32_t capacity_ = 0;
    std::int32_t readOffset_ = 0;
    std::int32_t fill_ = 0;
};
