#include "net/sockets/svRecvBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {
// Unread bytes below this count are moved to the start after a consume.
constexpr std::int32_t kCompactBelow = 4;
}  // namespace

TsvRecvBuffer::TsvRecvBuffer(std::int32_t capacity) { Reallocate(capacity); }

void TsvRecvBuffer::Reallocate(std::int32_t capacity) {
    // The memory comes with the first write: a connection that never receives holds none.
    data_.reset();
    capacity_ = std::max(capacity, 0);
    Reset();
}

bool TsvRecvBuffer::Reserve(std::int32_t n) {
    if (n <= 0) return true;
    if (!data_) {
        data_.reset(new (std::nothrow) char[static_cast<std::size_t>(capacity_) + 1]);
        if (!data_) return false;
    }
    if (capacity_ - fill_ >= n) return true;
    const std::int32_t pending = Pending();
    if (readOffset_ > 0) {
        std::memmove(data_.get(), data_.get() + readOffset_, static_cast<std::size_t>(pending));
        readOffset_ = 0;
        fill_ = pending;
        if (capacity_ - fill_ >= n) return true;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int64_t needed = std::int64_t{fill_} + n;
    if (needed > kMax) return false;
    // Doubling keeps a frame that arrives in many reads from being copied once per read.
    const std::int64_t grown =
        std::min<std::int64_t>(std::max<std::int64_t>(needed, std::int64_t{capacity_} * 2), kMax);
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[static_cast<std::size_t>(grown) + 1]);
    if (!bigger) return false;
    std::memcpy(bigger.get(), data_.get(), static_cast<std::size_t>(fill_));
    data_ = std::move(bigger);
    capacity_ = static_cast<std::int32_t>(grown);
    return true;
}

bool TsvRecvBuffer::Append(const void* bytes, std::int32_t n) {
    if (n <= 0) return true;
    if (!Reserve(n)) return false;
    std::memcpy(WritePtr(), bytes, static_cast<std::size_t>(n));
    Commit(n);
    return true;
}

void TsvRecvBuffer::Consume(std::int32_t n) {
    readOffset_ += std::clamp(n, 0, Pending());
    const std::int32_t pending = Pending();
    if (pending < kCompactBelow && data_) {
        std::memmove(data_.get(), data_.get() + readOffset_, static_cast<std::size_t>(pending));
        readOffset_ = 0;
        fill_ = pending;
    }
}
