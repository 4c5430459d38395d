#include "platform/dataset/BlockPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace {

struct Pool {
    std::mutex lock;  // guards what follows: blocks are taken and freed on every dataset's thread
    // Kept ranges by address, neighbours joined: blocks freed side by side (a table's chunks
    // mapped one after another) give one range that a larger block can be cut from.
    std::map<unsigned char*, std::size_t> kept;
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
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        // The smallest range that fits: a block of the same size leaves no piece behind, and
        // the large ranges stay whole for the large blocks (a loaded text arena is one).
        auto best = pool.kept.end();
        for (auto r = pool.kept.begin(); r != pool.kept.end(); ++r)
            if (r->second >= bytes && (best == pool.kept.end() || r->second < best->second)) best = r;
        if (best != pool.kept.end()) {
            unsigned char* at = best->first;
            const std::size_t rest = best->second - bytes;
            pool.kept.erase(best);
            if (rest > 0) pool.kept.emplace(at + bytes, rest);
            pool.keptBytes -= bytes;
            pool.inUse += bytes;
            return at;
        }
        pool.inUse += bytes;
    }
    void* fresh = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.inUse -= bytes;
        throw std::bad_alloc();
    }
    return static_cast<unsigned char*>(fresh);
}

void Give(unsigned char* at, std::size_t bytes) {
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.inUse -= bytes;
        if (pool.keptBytes + bytes <= PooledBlock::kKeptMaxBytes) {
            pool.keptBytes += bytes;
            auto next = pool.kept.lower_bound(at);
            if (next != pool.kept.begin()) {
                if (auto prev = std::prev(next); prev->first + prev->second == at) {
                    at = prev->first;
                    bytes += prev->second;
                    pool.kept.erase(prev);
                }
            }
            if (next != pool.kept.end() && at + bytes == next->first) {
                bytes += next->second;
                pool.kept.erase(next);
            }
            pool.kept.emplace(at, bytes);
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
