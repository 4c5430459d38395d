#pragma once
// The values of one field for every row slot of a dataset. Fixed-size values sit in
// chunks of 65536 slots (the first chunk grows from small), so that growing never
// copies a large block; a bitmap marks the slots that hold a value (the rest are null).
// Texts and blobs take eight bytes per slot: up to seven bytes are kept in place, longer
// ones in a chunked arena behind a length prefix. Overwritten arena entries are counted
// and the arena is compacted when they outweigh the live ones.
//
// A text view handed out stays valid only until the next write to the column.

#include "platform/dataset/FieldType.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class Column {
public:
    explicit Column(TFieldType type);
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    TFieldType Type() const { return type_; }

    // Makes room for slots 0..slots-1.
    void Reserve(std::uint32_t slots);
    // Drops every value and all memory.
    void Clear();

    bool IsNull(std::uint32_t row) const { return ((nonNull_[row >> 6] >> (row & 63)) & 1) == 0; }
    std::int64_t Int(std::uint32_t row) const;
    double Float(std::uint32_t row) const;
    std::string_view Text(std::uint32_t row) const;
    void Read(std::uint32_t row, Cell& out) const;

    void Write(std::uint32_t row, const Cell& value);
    void WriteNull(std::uint32_t row);
    void WriteInt(std::uint32_t row, std::int64_t v);
    void WriteFloat(std::uint32_t row, double v);
    void WriteText(std::uint32_t row, std::string_view v);

private:
    static constexpr unsigned kChunkShift = 16;
    static constexpr std::uint32_t kChunkRows = 1u << kChunkShift;

    enum class Layout : std::uint8_t { U8, I16, U16, I32, I64, F64, Ref };

    unsigned char* Slot(std::uint32_t row) const {
        return chunks_[row >> kChunkShift].get() + static_cast<std::size_t>(row & (kChunkRows - 1)) * width_;
    }
    void SetNonNull(std::uint32_t row) { nonNull_[row >> 6] |= std::uint64_t(1) << (row & 63); }
    void ReleaseText(std::uint32_t row);
    std::uint64_t AllocText(std::string_view v);
    std::string_view ArenaText(std::uint64_t ref) const;
    void Compact();

    TFieldType type_;
    Layout layout_;
    int width_;
    std::uint32_t capacity_ = 0;    // slots that have storage
    std::uint32_t firstChunkRows_ = 0;  // the first chunk grows until it holds kChunkRows
    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    std::vector<std::uint64_t> nonNull_;

    struct ArenaChunk {
        std::unique_ptr<char[]> data;
        std::uint32_t size = 0;
        std::uint32_t used = 0;
    };
    std::vector<ArenaChunk> arena_;
    std::uint64_t liveBytes_ = 0;
    std::uint64_t garbageBytes_ = 0;
};
