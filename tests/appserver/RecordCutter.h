#pragma once
// Cuts the byte stream of one connection into records by their own `len` field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace appserver {

class RecordCutter {
public:
    enum class Step {
        Record,      // a whole record was taken out
        More,        // the buffered bytes end inside a record (or inside its `len` field)
        Impossible,  // the next record's `len` is below the header length: the stream is lost
    };

    void Feed(std::string_view bytes);

    // Takes the next whole record out into `record`. After Impossible the stream cannot be
    // cut any further and every later call answers Impossible again.
    Step Next(std::string& record);

    // Bytes buffered and not yet taken out.
    std::string_view Pending() const;

    // The `len` of the record at the start of the buffer, when its field is complete (0 otherwise).
    std::uint16_t PendingLength() const;

private:
    std::string buffer_;
    std::size_t start_ = 0;  // first byte not yet taken out
};

}  // namespace appserver
