#pragma once
// The named-field packet of the secure socket protocol: an ordered list of fields, each a
// name of at most 255 single-byte characters and an opaque byte string of at most
// 16,777,215 bytes, saved as a flat image and read back with strict size checks.
//
// Image (little-endian, no padding): the field count (signed 32-bit, above 0), then per
// field a header word (name length in the top 8 bits, data length in the low 24), the
// name and the data. Streams are byte strings; one given by pointer may be absent.
//
// A packet has one owner at a time and takes no lock.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class T_TransportDataField {
public:
    static constexpr std::size_t kMaxName = 255;
    static constexpr std::size_t kMaxData = 0xFFFFFF;

    T_TransportDataField(std::string name, const void* data, std::int32_t size);

    void Clear() { Data.clear(); }
    // Replace the data; false (the field left as it was) above kMaxData bytes, and an
    // empty field for count <= 0.
    bool SetData(const void* bytes, std::int32_t count);
    bool SetString(std::string_view text);
    bool SetFromStream(const std::string* stream);
    std::int32_t Size() const { return static_cast<std::int32_t>(Data.size()); }

    std::string Name;
    std::string Data;
};

class T_TransportDataPacket {
public:
    // Above this many fields an image is refused before anything is read, so that a small
    // image cannot cost millions of fields.
    static constexpr std::int32_t kMaxCount = 65536;

    std::int32_t Count() const { return static_cast<std::int32_t>(fields_.size()); }
    void ClearFields() { fields_.clear(); }
    T_TransportDataField* FieldByIndex(std::int32_t index) const;

    // Nothing for a name over 255 characters or data over 16,777,215 bytes; an existing
    // field of the name (any letter case) gets the data, else a new one is appended.
    T_TransportDataField* AddField(std::string_view name);
    T_TransportDataField* AddField(std::string_view name, const void* bytes, std::int32_t size);
    T_TransportDataField* FindField(std::string_view name) const;
    T_TransportDataField* FindField(std::string_view name, std::int32_t minimumSize) const;

    // Change an existing field only; false when there is none (or the data is too long).
    bool SetFieldData(std::string_view name, const void* bytes, std::int32_t count);
    bool SetFieldString(std::string_view name, std::string_view text);
    bool SetFieldFromStream(std::string_view name, const std::string* stream);
    bool SetInteger(std::string_view name, std::int32_t value);
    // The first 4 bytes (little-endian) of a field of at least 4 bytes, else def.
    std::int32_t GetInteger(std::string_view name, std::int32_t def) const;
    std::string GetString(std::string_view name, std::string_view def) const;
    bool GetFieldToStream(std::string_view name, std::string* stream) const;

    bool SaveToStream(std::string* stream) const;
    std::unique_ptr<std::string> SaveToNewStream() const;
    // expectedCount > 0: exactly that many fields; < 0: at least its absolute value; 0: any.
    bool Load(const void* buffer, std::uint32_t size, std::int32_t expectedCount);
    bool LoadFromStream(const std::string* stream, std::int32_t expectedCount);

    std::uint32_t LastError = 0;
    std::string LastErrorText;

private:
    bool LoadFields(const unsigned char* p, std::uint64_t size, std::int32_t expectedCount);

    std::vector<std::unique_ptr<T_TransportDataField>> fields_;
};
