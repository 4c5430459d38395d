#include "platform/dataset/BlockPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

struct Range {
    unsigned char* at;
    std::size_t bytes;
};

struct Pool {
    std::mutex lock;  // guards what follows: blocks are taken and freed on every dataset's thread
    std::vector<Range> kept;
    std::size_t keptBytes = 0;
    std::size_t inUse = 0;
};

// Never destroyed: datasets in static objects free their blocks after the static pool would be gone.
Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

std::size_t PageRound(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

bool Pooled(std::size_t bytes) { return bytes >= PooledBlock::kPoolMinBytes; }

unsigned char* Take(std::size_t bytes) {
    Pool& pool = ThePool();
    std::vector<Range> parts;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.inUse += bytes;
        const auto exact =
            std::find_if(pool.kept.rbegin(), pool.kept.rend(), [bytes](const Range& r) { return r.bytes == bytes; });
        if (exact != pool.kept.rend()) {
            unsigned char* at = exact->at;
            pool.kept.erase(std::next(exact).base());
            pool.keptBytes -= bytes;
            return at;
        }
        // The most recently freed first: their pages are the likeliest still in the caches.
        for (std::size_t have = 0; have < bytes && !pool.kept.empty();) {
            Range& r = pool.kept.back();
            const std::size_t m = std::min(r.bytes, bytes - have);
            parts.push_back({r.at, m});
            if (m == r.bytes) {
                pool.kept.pop_back();
            } else {
                r.at += m;
                r.bytes -= m;
            }
            pool.keptBytes -= m;
            have += m;
        }
    }
    if (parts.size() == 1 && parts[0].bytes == bytes) return parts[0].at;
    void* region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        for (const Range& r : parts) ::munmap(r.at, r.bytes);
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.inUse -= bytes;
        throw std::bad_alloc();
    }
    auto* base = static_cast<unsigned char*>(region);
    std::size_t at = 0;
    for (const Range& r : parts) {
        // A part that cannot be moved is let go: its place in the region stays fresh memory.
        if (::mremap(r.at, r.bytes, r.bytes, MREMAP_MAYMOVE | MREMAP_FIXED, base + at) == MAP_FAILED)
            ::munmap(r.at, r.bytes);
        at += r.bytes;
    }
    return base;
}

void Give(unsigned char* at, std::size_t bytes) {
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.inUse -= bytes;
        if (pool.keptBytes + bytes <= PooledBlock::kKeptMaxBytes) {
            pool.kept.push_back({at, bytes});
            pool.keptBytes += bytes;
            return;
        }
    }
    ::munmap(at, bytes);
}

}  // namespace

PooledBlock::PooledBlock(std::size_t bytes) {
    if (!Pooled(bytes)) {
        data_ = new unsigned char[bytes];
        bytes_ = bytes;
        return;
    }
    bytes_ = PageRound(bytes);
    data_ = Take(bytes_);
}

PooledBlock::~PooledBlock() { Release(); }

PooledBlock::PooledBlock(PooledBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

PooledBlock& PooledBlock::operator=(PooledBlock&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void PooledBlock::Release() {
    if (!data_) return;
    if (Pooled(bytes_))
        Give(data_, bytes_);
    else
        delete[] data_;
    data_ = nullptr;
    bytes_ = 0;
}

std::size_t PooledBlock::BytesInUse() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    return pool.inUse;
}

std::size_t PooledBlock::BytesKept() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    return pool.keptBytes;
}
