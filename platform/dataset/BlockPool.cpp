#include "platform/dataset/BlockPool.h"

#include <sys/mman.h>
#include <unistd.h>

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
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        // The most recently freed block that fits, of the same size if there is one: its
        // pages are the likeliest still in the caches. A larger one gives its front.
        auto best = pool.kept.rend();
        for (auto r = pool.kept.rbegin(); r != pool.kept.rend(); ++r) {
            if (r->bytes < bytes) continue;
            if (best == pool.kept.rend()) best = r;
            if (r->bytes == bytes) {
                best = r;
                break;
            }
        }
        if (best != pool.kept.rend()) {
            unsigned char* at = best->at;
            if (best->bytes == bytes) {
                pool.kept.erase(std::next(best).base());
            } else {
                best->at += bytes;
                best->bytes -= bytes;
            }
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
