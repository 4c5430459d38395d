/*
 * Builds, searches, saves and loads packets of named fields. The packet owns its fields through
 * pointers in a vector, and the setters and getters by name go through FindField, so they share
 * one rule for matching names. Saving measures the whole image first and then fills it in one
 * pass; loading clears the packet, checks the declared count and then walks the headers with
 * bounds checks. The size limits checked on the way in exist because a header word has just 8 bits
 * for the name length and 24 for the data length.
 */
#include "crypto/ecm/mxDataPacket.h"

#include "platform/TextCodec.h"
#include "platform/cryptoapi/CryptoApi.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Built byte by byte, since a header may start at an odd address after a name of arbitrary length.
// Each byte is widened to unsigned before its shift, so that a top byte of 0x80 or more does not
// shift into a sign bit.
std::uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void WriteLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// Takes 64 bits so that a string size can be tested before it is narrowed to 32. Negative counts
// pass; SetData turns them into an empty field.
bool FitsData(std::int64_t count) { return count <= static_cast<std::int64_t>(T_TransportDataField::kMaxData); }

}  // namespace

// ---- T_TransportDataField --------------------------------------------------------------

T_TransportDataField::T_TransportDataField(std::string name, const void* data, std::int32_t size)
    : Name(std::move(name)) {
    // The result is dropped here: data over the limit leaves the new field empty. AddField tests
    // the size beforehand.
    SetData(data, size);
}

bool T_TransportDataField::SetData(const void* bytes, std::int32_t count) {
    if (!FitsData(count)) return false;
    try {
        if (count <= 0 || !bytes)
            Data.clear();
        else
            Data.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        Data.clear();
    }
    return true;
}

bool T_TransportDataField::SetString(std::string_view text) {
    // The size test must come first; the cast below it is only exact for sizes that passed.
    return FitsData(static_cast<std::int64_t>(text.size())) &&
           SetData(text.data(), static_cast<std::int32_t>(text.size()));
}

// An absent stream counts as empty data, so the field is cleared and the call succeeds.
bool T_TransportDataField::SetFromStream(const std::string* stream) {
    if (!stream) {
        Data.clear();
        return true;
    }
    return SetString(*stream);
}

// ---- T_TransportDataPacket -------------------------------------------------------------

T_TransportDataField* T_TransportDataPacket::FieldByIndex(std::int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return fields_[static_cast<std::size_t>(index)].get();
}

T_TransportDataField* T_TransportDataPacket::AddField(std::string_view name) { return AddField(name, nullptr, 0); }

// The returned pointer belongs to the packet. It survives later additions, because the vector
// moves only the owning pointers, but not ClearFields or a load.
T_TransportDataField* T_TransportDataPacket::AddField(std::string_view name, const void* bytes, std::int32_t size) {
    if (name.size() > T_TransportDataField::kMaxName || !FitsData(size)) return nullptr;
    // A field found again keeps its place in the order and the spelling of its first name; only
    // the data changes.
    if (T_TransportDataField* f = FindField(name)) {
        f->SetData(bytes, size);
        return f;
    }
    fields_.push_back(std::make_unique<T_TransportDataField>(std::string(name), bytes, size));
    return fields_.back().get();
}

// The first match wins. LoadFields appends without looking for duplicates, so a second field of
// the same name in an image can be reached by FieldByIndex only.
T_TransportDataField* T_TransportDataPacket::FindField(std::string_view name) const {
    for (const auto& f : fields_)
        if (SameText(f->Name, name)) return f.get();
    return nullptr;
}

T_TransportDataField* T_TransportDataPacket::FindField(std::string_view name, std::int32_t minimumSize) const {
    T_TransportDataField* f = FindField(name);
    return f && f->Size() >= minimumSize ? f : nullptr;
}

bool T_TransportDataPacket::SetFieldData(std::string_view name, const void* bytes, std::int32_t count) {
    T_TransportDataField* f = FindField(name);
    return f && f->SetData(bytes, count);
}

bool T_TransportDataPacket::SetFieldString(std::string_view name, std::string_view text) {
    T_TransportDataField* f = FindField(name);
    return f && f->SetString(text);
}

bool T_TransportDataPacket::SetFieldFromStream(std::string_view name, const std::string* stream) {
    T_TransportDataField* f = FindField(name);
    return f && f->SetFromStream(stream);
}

// The field must already exist, and its whole data is replaced by four bytes: 258 is stored as 02
// 01 00 00.
bool T_TransportDataPacket::SetInteger(std::string_view name, std::int32_t value) {
    char bytes[4];
    WriteLe32(bytes, static_cast<std::uint32_t>(value));
    return SetFieldData(name, bytes, 4);
}

std::int32_t T_TransportDataPacket::GetInteger(std::string_view name, std::int32_t def) const {
    const T_TransportDataField* f = FindField(name, 4);
    if (!f) return def;
    return static_cast<std::int32_t>(ReadLe32(reinterpret_cast<const unsigned char*>(f->Data.data())));
}

std::string T_TransportDataPacket::GetString(std::string_view name, std::string_view def) const {
    const T_TransportDataField* f = FindField(name);
    return f ? f->Data : std::string(def);
}

bool T_TransportDataPacket::GetFieldToStream(std::string_view name, std::string* stream) const {
    if (!stream) return false;
    // Cleared before the look-up, so a missing name leaves an empty string; the result tells that
    // case from a field without data.
    stream->clear();
    const T_TransportDataField* f = FindField(name);
    if (!f) return false;
    *stream = f->Data;
    return true;
}

bool T_TransportDataPacket::SaveToStream(std::string* stream) const {
    if (!stream) return false;
    stream->clear();
    // One field "ID" with 3 data bytes takes 4 + 4 + 2 + 3 = 13 bytes. This sum must match what
    // the loop below writes, as that loop does no bounds checks.
    std::size_t total = 4;
    for (const auto& f : fields_) total += 4 + f->Name.size() + f->Data.size();
    stream->resize(total);
    char* p = stream->data();
    WriteLe32(p, static_cast<std::uint32_t>(fields_.size()));
    p += 4;
    for (const auto& f : fields_) {
        // A name of 2 bytes with 3 bytes of data gives the header 0x02000003.
        WriteLe32(p, static_cast<std::uint32_t>(f->Name.size()) << 24 | static_cast<std::uint32_t>(f->Data.size()));
        p += 4;
        std::memcpy(p, f->Name.data(), f->Name.size());
        p += f->Name.size();
        if (!f->Data.empty()) std::memcpy(p, f->Data.data(), f->Data.size());
        p += f->Data.size();
    }
    return true;
}

std::unique_ptr<std::string> T_TransportDataPacket::SaveToNewStream() const {
    auto stream = std::make_unique<std::string>();
    SaveToStream(stream.get());
    return stream;
}

// Reads the count without a size check, so the caller must pass at least 4 bytes; Load does, and
// has also emptied the packet.
bool T_TransportDataPacket::LoadFields(const unsigned char* p, std::uint64_t size, std::int32_t expectedCount) {
    char text[96];
    const std::int32_t count = static_cast<std::int32_t>(ReadLe32(p));
    // The count is read as signed, so a word with its top bit set comes out negative and is
    // refused here along with zero.
    if (count <= 0) {
        LastErrorText = "Плохие данные: count=" + std::to_string(count);
        return false;
    }
    if (count > kMaxCount) {
        std::snprintf(text, sizeof text, "Плохие данные: count=%d (>%d)", count, kMaxCount);
        LastErrorText = text;
        return false;
    }
    if (expectedCount > 0 && count != expectedCount) {
        std::snprintf(text, sizeof text, "Плохие данные: count=%d (!=%d)", count, expectedCount);
        LastErrorText = text;
        return false;
    }
    // An expectedCount of -3 accepts three fields or more. The negation is done in 64 bits because
    // the lowest 32-bit value has no positive counterpart.
    if (expectedCount < 0 && count < -static_cast<std::int64_t>(expectedCount)) {
        std::snprintf(text, sizeof text, "Плохие данные: count=%d (<%lld)", count,
                      -static_cast<long long>(expectedCount));
        LastErrorText = text;
        return false;
    }
    // The position has 64 bits, so adding the lengths of a header cannot wrap round and slip past
    // the comparison with size.
    std::uint64_t pos = 4;
    for (std::int32_t i = 0; i < count; ++i) {
        // A header needs its 4 bytes; a field that runs past the end ends the load.
        if (pos + 4 > size) return false;
        const std::uint32_t head = ReadLe32(p + pos);
        const std::uint64_t nameLen = head >> 24, dataLen = head & 0xFFFFFF;
        const std::uint64_t start = pos + 4;
        pos = start + nameLen + dataLen;
        if (pos > size) return false;
        fields_.push_back(
            std::make_unique<T_TransportDataField>(std::string(reinterpret_cast<const char*>(p + start), nameLen),
                                                   p + start + nameLen, static_cast<std::int32_t>(dataLen)));
        if (pos == size) return true;
    }
    return true;
}

bool T_TransportDataPacket::Load(const void* buffer, std::uint32_t size, std::int32_t expectedCount) {
    // Comes before the argument checks, so that a refused buffer does not leave the fields of the
    // previous load behind.
    ClearFields();
    if (!buffer || size <= 8) return false;
    LastError = 0;
    LastErrorText.clear();
    // Zeroed so that a code found in the handler below was set during this load and is not left
    // over from an earlier call.
    CryptSetLastError(0);
    try {
        return LoadFields(static_cast<const unsigned char*>(buffer), size, expectedCount);
    } catch (const std::exception& e) {
        ClearFields();
        LastErrorText = std::string("T_TransportDataPacket.Load: ") + e.what();
        LastError = CryptGetLastError();
        if (LastError != 0) LastErrorText += " ¶ " + CryptErrorText(LastError);
        return false;
    }
}

bool T_TransportDataPacket::LoadFromStream(const std::string* stream, std::int32_t expectedCount) {
    if (!stream) {
        ClearFields();
        return false;
    }
    // Without this test the cast below would cut the size to its low 32 bits, and only a part of
    // the stream would be read.
    if (stream->size() > UINT32_MAX) {
        ClearFields();
        return false;
    }
    return Load(stream->data(), static_cast<std::uint32_t>(stream->size()), expectedCount);
}
