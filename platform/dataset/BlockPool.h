#pragma once
// The large blocks of the dataset engine (chunks of column values, text arenas), kept for
// reuse when freed. A dataset freed and another loaded or filled in its place (a replica
// fetched anew, a table read back) would otherwise give its pages back to the system and
// take fresh ones, and a fresh page costs far more than writing it: the pool hands the
// freed pages over as they are, the front of the smallest kept range that fits. Freed blocks
// that lie side by side join into one range (a table's blocks are mapped one after another),
// so that the one large arena of a loaded text column finds room where an appended table's
// many smaller blocks were. (Putting a block together from ranges apart by moving their pages
// costs, in page table work, about what the fresh pages would.)
//
// Blocks below kPoolMinBytes come from the heap as usual. A reused block holds what its last
// owner wrote: as with fresh heap memory, its owner reads only what it wrote itself.
//
// Thread-safe: datasets live on several threads and free their blocks there.

#include <cstddef>

class PooledBlock {
public:
    static constexpr std::size_t kPoolMinBytes = std::size_t(64) << 10;
    // Freed blocks kept at most, in bytes; the rest go back to the system.
    static constexpr std::size_t kKeptMaxBytes = std::size_t(256) << 20;

    PooledBlock() = default;
    // Room for bytes, its content undefined.
    explicit PooledBlock(std::size_t bytes);
    ~PooledBlock();
    PooledBlock(PooledBlock&& other) noexcept;
    PooledBlock& operator=(PooledBlock&& other) noexcept;
    PooledBlock(const PooledBlock&) = delete;
    PooledBlock& operator=(const PooledBlock&) = delete;

    unsigned char* get() const { return data_; }
    char* chars() const { return reinterpret_cast<char*>(data_); }

    // Bytes of the pooled blocks held by their owners now, and kept for reuse.
    static std::size_t BytesInUse();
    static std::size_t BytesKept();

private:
    void Release();

    unsigned char* data_ = nullptr;
    std::size_t bytes_ = 0;
};
