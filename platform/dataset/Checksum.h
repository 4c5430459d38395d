#pragma once
// The checksum of the dataset files: CRC-32C (Castagnoli) computed piecewise. The data is
// cut into pieces of 64 KB (the last one shorter); the checksum is the CRC-32C of the
// pieces' CRC-32Cs, each as four little-endian bytes. Pieces are independent, so three of
// them run side by side through the processor's CRC instruction, which is what makes the
// checksum cost a few milliseconds per hundred megabytes instead of most of a load. A
// processor without the instruction gets the same figures from tables.

#include <cstddef>
#include <cstdint>

namespace checksum {

// Plain CRC-32C of data, continuing from crc (0 to start).
std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size);
// The same through tables only, whatever the processor.
std::uint32_t Crc32cTables(std::uint32_t crc, const void* data, std::size_t size);

class Pieces {
public:
    static constexpr std::size_t kPiece = 64 * 1024;

    void Add(const void* data, std::size_t size);
    std::uint32_t Value() const;
    // Bytes left to the end of the piece being filled (0 between pieces): data added in
    // steps of this plus whole triples of pieces goes the fast way.
    std::size_t ToPieceEnd() const { return filled_ == 0 ? 0 : kPiece - filled_; }

private:
    static std::uint32_t Fold(std::uint32_t outer, std::uint32_t pieceCrc);

    std::uint32_t outer_ = 0;
    std::uint32_t piece_ = 0;  // of the piece being filled
    std::size_t filled_ = 0;
};

}  // namespace checksum
