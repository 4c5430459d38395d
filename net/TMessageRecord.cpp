#include "net/TMessageRecord.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "platform/TextCodec.h"

namespace {

// Blocks of freed records, kept for the next records. Each thread keeps a few of its own; full
// batches move between threads through one shared list, so that the lock is taken once per
// batch and not once per record. Address-sanitised builds use the allocator directly, so that
// a record used after it was freed is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false;
#else
constexpr bool kRecycle = true;
#endif

class TRecordBlocks {
public:
    static constexpr std::size_t kBatch = 64;
    static constexpr std::size_t kMaxBatches = 1024;  // at most 64k idle blocks are kept

    static TRecordBlocks& Shared() {
        // Never destroyed: threads that end after main may still hand their blocks back.
        static TRecordBlocks* const shared = new TRecordBlocks;
        return *shared;
    }

    // A full batch, or an empty one when none is kept.
    std::vector<void*> TakeBatch() {
        std::lock_guard<std::mutex> g(lock_);
        if (batches_.empty()) return {};
        std::vector<void*> batch = std::move(batches_.back());
        batches_.pop_back();
        return batch;
    }
    // Keeps a batch, or frees its blocks when enough are kept.
    void GiveBatch(std::vector<void*> batch) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (batches_.size() < kMaxBatches) {
                batches_.push_back(std::move(batch));
                return;
            }
        }
        for (void* block : batch) ::operator delete(block);
    }

private:
    std::mutex lock_;  // the shared list, between the threads that make and free records
    std::vector<std::vector<void*>> batches_;
};

// One thread's blocks; handed back whole when the thread ends. A record made or freed by a
// later destructor of the ending thread goes to the allocator directly.
thread_local bool tBlocksGone = false;

struct TThreadBlocks {
    std::vector<void*> blocks;
    ~TThreadBlocks() {
        tBlocksGone = true;
        if (!blocks.empty()) TRecordBlocks::Shared().GiveBatch(std::move(blocks));
    }
};

thread_local TThreadBlocks tBlocks;

}  // namespace

void* TMessageRecord::operator new(std::size_t size) {
    if (!kRecycle || size != sizeof(TMessageRecord) || tBlocksGone) return ::operator new(size);
    std::vector<void*>& mine = tBlocks.blocks;
    if (mine.empty()) mine = TRecordBlocks::Shared().TakeBatch();
    if (mine.empty()) return ::operator new(size);
    void* block = mine.back();
    mine.pop_back();
    return block;
}

void TMessageRecord::operator delete(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (!kRecycle || size != sizeof(TMessageRecord) || tBlocksGone) {
        ::operator delete(block);
        return;
    }
    try {
        std::vector<void*>& mine = tBlocks.blocks;
        mine.push_back(block);
        if (mine.size() >= 2 * TRecordBlocks::kBatch) {
            std::vector<void*> batch(mine.end() - TRecordBlocks::kBatch, mine.end());
            mine.resize(mine.size() - TRecordBlocks::kBatch);
            TRecordBlocks::Shared().GiveBatch(std::move(batch));
        }
    } catch (...) {
        ::operator delete(block);
    }
}

TMessageRecord::TMessageRecord(std::size_t total) : TMessageRecord(nullptr, total) {}

TMessageRecord::TMessageRecord(const void* bytes, std::size_t size) : size_(size) {
    if (size <= kInlineBytes) {
        data_ = inline_;
    } else {
        heap_.reset(new std::uint8_t[size]);
        data_ = heap_.get();
    }
    // Copied in one pass, not zero-filled first: every received record is built here.
    if (bytes)
        std::memcpy(data_, bytes, size);
    else
        std::memset(data_, 0, size);
}

void TMessageRecord::Need(std::size_t offset, std::size_t count) const {
    if (offset > size_ || count > size_ - offset)
        throw std::runtime_error("TMessageRecord: поле " + std::to_string(offset) + "+" + std::to_string(count) +
                                 " за пределами записи длиной " + std::to_string(size_));
}

std::uint8_t TMessageRecord::U8(std::size_t offset) const {
    Need(offset, 1);
    return data_[offset];
}

std::uint16_t TMessageRecord::U16(std::size_t offset) const {
    Need(offset, 2);
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
}

std::int32_t TMessageRecord::I32(std::size_t offset) const {
    Need(offset, 4);
    const std::uint32_t v = std::uint32_t{data_[offset]} | (std::uint32_t{data_[offset + 1]} << 8) |
                            (std::uint32_t{data_[offset + 2]} << 16) | (std::uint32_t{data_[offset + 3]} << 24);
    return static_cast<std::int32_t>(v);
}

void TMessageRecord::PutU8(std::size_t offset, std::uint8_t value) {
    Need(offset, 1);
    data_[offset] = value;
}

void TMessageRecord::PutU16(std::size_t offset, std::uint16_t value) {
    Need(offset, 2);
    data_[offset] = static_cast<std::uint8_t>(value);
    data_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void TMessageRecord::PutI32(std::size_t offset, std::int32_t value) {
    Need(offset, 4);
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) data_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void TMessageRecord::set_tip_codes(std::uint16_t soob, std::uint16_t servis) {
    PutU16(msgoff::tip, soob);
    PutU16(msgoff::tip_servis, servis);
}

std::string TMessageRecord::Text(std::size_t offset, std::size_t count) const {
    Need(offset, count);
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(data_) + offset, count));
}

void TMessageRecord::PutCode(std::size_t offset, std::string_view text) {
    std::string bytes = Utf8ToCp1251(text);
    if (bytes.size() < 4) bytes += "    ";
    Need(offset, 4);
    std::memcpy(data_ + offset, bytes.data(), 4);
}

std::string TMessageRecord::ShortStr(std::size_t offset) const {
    Need(offset, kShortStrField);
    return Text(offset + 1, std::min<std::size_t>(data_[offset], kShortStrMax));
}

void TMessageRecord::PutShortStr(std::size_t offset, std::string_view text) {
    Need(offset, kShortStrField);
    std::string bytes = Utf8ToCp1251(text);
    if (bytes.size() > kShortStrMax) bytes.resize(kShortStrMax);
    data_[offset] = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(data_ + offset + 1, bytes.data(), bytes.size());
}

bool tuz_message_check(const void* bytes, std::size_t size, std::string& error) {
    error.clear();
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    if (!p || size < kMsgHeaderLen) {
        error = "запись короче заголовка: " + std::to_string(size) + " байт";
        return false;
    }
    const std::size_t len = p[msgoff::len] | (p[msgoff::len + 1] << 8);
    if (len != size) {
        error = "длина в заголовке " + std::to_string(len) + " не равна длине записи " + std::to_string(size);
        return false;
    }
    if (p[msgoff::ver] < 1 || p[msgoff::ver] > 6) {
        error = "неизвестная версия формата сообщения: " + std::to_string(p[msgoff::ver]);
        return false;
    }
    if (p[msgoff::hlen] != kMsgHeaderLen) {
        error = "неверная длина заголовка: " + std::to_string(p[msgoff::hlen]);
        return false;
    }
    return true;
}

PMessageRecord tuz_message_from_bytes(const void* bytes, std::size_t size) {
    std::string error;
    if (!tuz_message_check(bytes, size, error)) {
        WriteLog(1, 1, "tuz_message_from_bytes: запись отвергнута: " + error, "error");
        return nullptr;
    }
    return std::make_unique<TMessageRecord>(bytes, size);
}
