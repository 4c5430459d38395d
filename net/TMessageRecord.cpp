#include "net/TMessageRecord.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "platform/TextCodec.h"

TMessageRecord::TMessageRecord(const void* bytes, std::size_t size)
{
    // Copied in one pass, not zero-filled first: every received record is built here.
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    if (from)
        bytes_.assign(from, from + size);
    else
        bytes_.resize(size);
}

void TMessageRecord::Need(std::size_t offset, std::size_t count) const
{
    if (offset > bytes_.size() || count > bytes_.size() - offset)
        throw std::runtime_error("TMessageRecord: поле " + std::to_string(offset) + "+" + std::to_string(count) +
                                 " за пределами записи длиной " + std::to_string(bytes_.size()));
}

std::uint8_t TMessageRecord::U8(std::size_t offset) const
{
    Need(offset, 1);
    return bytes_[offset];
}

std::uint16_t TMessageRecord::U16(std::size_t offset) const
{
    Need(offset, 2);
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

std::int32_t TMessageRecord::I32(std::size_t offset) const
{
    Need(offset, 4);
    const std::uint32_t v = std::uint32_t{bytes_[offset]} | (std::uint32_t{bytes_[offset + 1]} << 8) |
                            (std::uint32_t{bytes_[offset + 2]} << 16) | (std::uint32_t{bytes_[offset + 3]} << 24);
    return static_cast<std::int32_t>(v);
}

void TMessageRecord::PutU8(std::size_t offset, std::uint8_t value)
{
    Need(offset, 1);
    bytes_[offset] = value;
}

void TMessageRecord::PutU16(std::size_t offset, std::uint16_t value)
{
    Need(offset, 2);
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void TMessageRecord::PutI32(std::size_t offset, std::int32_t value)
{
    Need(offset, 4);
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void TMessageRecord::set_tip_codes(std::uint16_t soob, std::uint16_t servis)
{
    PutU16(msgoff::tip, soob);
    PutU16(msgoff::tip_servis, servis);
}

std::string TMessageRecord::Text(std::size_t offset, std::size_t count) const
{
    Need(offset, count);
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes_.data()) + offset, count));
}

void TMessageRecord::PutCode(std::size_t offset, std::string_view text)
{
    std::string bytes = Utf8ToCp1251(text);
    if (bytes.size() < 4) bytes += "    ";
    Need(offset, 4);
    std::memcpy(bytes_.data() + offset, bytes.data(), 4);
}

std::string TMessageRecord::ShortStr(std::size_t offset) const
{
    Need(offset, kShortStrField);
    return Text(offset + 1, std::min<std::size_t>(bytes_[offset], kShortStrMax));
}

void TMessageRecord::PutShortStr(std::size_t offset, std::string_view text)
{
    Need(offset, kShortStrField);
    std::string bytes = Utf8ToCp1251(text);
    if (bytes.size() > kShortStrMax) bytes.resize(kShortStrMax);
    bytes_[offset] = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(bytes_.data() + offset + 1, bytes.data(), bytes.size());
}

bool tuz_message_check(const void* bytes, std::size_t size, std::string& error)
{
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

PMessageRecord tuz_message_from_bytes(const void* bytes, std::size_t size)
{
    std::string error;
    if (!tuz_message_check(bytes, size, error)) {
        WriteLog(1, 1, "tuz_message_from_bytes: запись отвергнута: " + error, "error");
        return nullptr;
    }
    return std::make_unique<TMessageRecord>(bytes, size);
}
