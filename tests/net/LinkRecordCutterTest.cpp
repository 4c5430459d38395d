// The link's record cutter: three records cut at every pair of places come out the same, and
// an impossible length stops the cutting wherever it arrives.

#include "net/TLinkRecordCutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/TMessageRecord.h"

namespace {

// A record of `length` bytes in all, header included. The length field is written low byte first:
// 300 is 0x012C, so 0x2C and then 0x01. `length` must reach past that field and fit in 16 bits.
std::string Record(char fill, std::size_t length) {
    std::string r(length, fill);
    r[msgoff::len] = static_cast<char>(length & 0xFF);
    r[msgoff::len + 1] = static_cast<char>(length >> 8);
    return r;
}

struct Cut {
    std::vector<std::string> records;
    bool ok = true;
    std::size_t bad = 0;
};

// One cutter takes all the reads, so a record begun in one can be completed by a later one.
Cut Feed(const std::vector<std::string>& reads) {
    TLinkRecordCutter cutter;
    Cut out;
    for (const std::string& read : reads) {
        out.ok = cutter.Cut(
            read,
            [&](const std::uint8_t* r, std::size_t n) {
                out.records.emplace_back(reinterpret_cast<const char*>(r), n);
            },
            out.bad);
        // A further read would overwrite `ok`, and the failure would be lost.
        if (!out.ok) break;
    }
    return out;
}

}  // namespace

TEST(LinkRecordCutter, EveryTwoCutsGiveTheSameRecords) {
    const std::vector<std::string> records{Record('a', 15), Record('b', 300), Record('c', 20)};
    std::string stream;
    for (const std::string& r : records) stream += r;
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        // Equal cuts, or a cut at either end of the 335 bytes, also feed empty reads.
        for (std::size_t second = first; second <= stream.size(); second += 7) {
            const Cut c = Feed({stream.substr(0, first), stream.substr(first, second - first), stream.substr(second)});
            ASSERT_TRUE(c.ok);
            ASSERT_EQ(c.records, records) << first << "," << second;
        }
    }
}

TEST(LinkRecordCutter, ImpossibleLengthStopsTheCutting) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::size_t records;
        std::size_t bad;
    };
    const std::string good = Record('g', 16);
    const std::string zero = Record('z', 15).replace(msgoff::len, 2, std::string(2, '\0'));
    // The high byte is already zero, so replacing the low one gives 14, one less than the 15-byte
    // header.
    const std::string short14 = Record('s', 15).replace(msgoff::len, 1, std::string(1, '\x0E'));
    // Only the good record ahead of the bad length counts; the one after it must not come out.
    // Splitting after 4 bytes parts the two length bytes.
    const std::vector<Case> cases{
        {"in one read", {good + zero + good}, 1, 0},
        {"completed by the next read", {good + short14.substr(0, 4), short14.substr(4) + good}, 1, 14},
        {"in a length field split over reads", {zero.substr(0, 4), zero.substr(4)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cut cut = Feed(c.reads);
        EXPECT_FALSE(cut.ok);
        EXPECT_EQ(cut.records.size(), c.records);
        EXPECT_EQ(cut.bad, c.bad);
    }
}
