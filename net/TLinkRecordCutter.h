#pragma once
// Cuts the link's byte stream into records by their own length field. A read may end anywhere:
// inside a record's length field, inside its body, or after several records. Whole records are
// handed on where they were read; only the start of an unfinished record is kept, and the next
// read completes it from its front.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TLinkRecordCutter {
public:
    using TRecordSink = std::function<void(const std::uint8_t* record, std::size_t length)>;

    // Hands every whole record to sink, in order. False when a length field says less than a
    // record header: the stream cannot be cut any more, everything kept is forgotten and
    // badLength holds that length.
    bool Cut(std::string_view incoming, const TRecordSink& sink, std::size_t& badLength);
    // Forgets the unfinished record (the connection it came from is gone).
    void Clear() { partial_.clear(); }
    // Bytes of the unfinished record kept so far.
    std::size_t Pending() const { return partial_.size(); }
    std::size_t Capacity() const { return partial_.capacity(); }
    void Reserve(std::size_t bytes) { partial_.reserve(bytes); }

private:
    // The whole records at the start of bytes; answers the bytes they took, or false on an
    // impossible length.
    bool CutWhole(const std::uint8_t* bytes, std::size_t size, const TRecordSink& sink, std::size_t& taken,
                  std::size_t& badLength);

    std::string partial_;
};
