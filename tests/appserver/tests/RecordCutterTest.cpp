/*
 * Checks how a byte stream is cut back into records when reads end at arbitrary places. The tests
 * encode records, feed their bytes to a cutter in chosen portions and draw results until it asks
 * for more. A cutter keeps unfinished bytes between feeds, so a test that tries several cuts
 * builds a fresh one for each. The later cases cover a length too small to be real, the largest
 * possible length, and a length that disagrees with the bytes sent.
 */
#include "tests/appserver/RecordCutter.h"

#include "tests/appserver/AppRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace appserver;

namespace {

std::string Make(const char* clas, const char* tip, std::uint16_t n, std::string data = {}) {
    RecordSpec rs;
    rs.clas = clas;
    rs.tip = tip;
    rs.data = std::move(data);
    return EncodeRecord(rs, n);
}

// Stops at the first step that is not a whole record, so running out of bytes and an impossible
// length look the same here; callers compare the list and what is still pending.
std::vector<std::string> CutAll(RecordCutter& cutter) {
    std::vector<std::string> out;
    std::string record;
    while (cutter.Next(record) == RecordCutter::Step::Record) out.push_back(record);
    return out;
}

}  // namespace

TEST(RecordCutter, SeveralRecordsInOneReadComeOutInOrderAndLeaveNothing) {
    const std::vector<std::string> records = {Make("syst", "conn", 1, "abc"), Make("tcp", "1", 2),
                                              Make("tabl", "get2", 3, std::string(300, 'x'))};
    // One feed may hold several records, so Next() has to be called repeatedly after it.
    RecordCutter cutter;
    cutter.Feed(records[0] + records[1] + records[2]);
    EXPECT_EQ(CutAll(cutter), records);
    EXPECT_TRUE(cutter.Pending().empty());
}

// Every place a read can end: inside the `len` field, inside the header, inside the data.
TEST(RecordCutter, StreamCutAtAnyByteGivesEachRecordOnce) {
    const std::vector<std::string> records = {Make("syst", "conn", 1, "abc"), Make("tcp", "1", 2),
                                              Make("torg", "C", 3, "data")};
    const std::string stream = records[0] + records[1] + records[2];
    // The cut runs from 1 to size - 1, so neither part is empty.
    for (std::size_t at = 1; at < stream.size(); ++at) {
        RecordCutter cutter;
        cutter.Feed(stream.substr(0, at));
        // Records completed by the first part are drawn before the second is fed, which shows that
        // the cutter carries only the unfinished tail over.
        std::vector<std::string> got = CutAll(cutter);
        cutter.Feed(stream.substr(at));
        for (std::string& r : CutAll(cutter)) got.push_back(r);
        EXPECT_EQ(got, records) << "cut at " << at;
        EXPECT_TRUE(cutter.Pending().empty()) << "cut at " << at;
    }
}

TEST(RecordCutter, ByteByByteStreamGivesEachRecordOnce) {
    const std::vector<std::string> records = {Make("syst", "conn", 1, "abc"), Make("tcp", "1", 2)};
    const std::string stream = records[0] + records[1];
    RecordCutter cutter;
    std::vector<std::string> got;
    for (char c : stream) {
        cutter.Feed(std::string(1, c));
        // Drawing after every byte would expose a record given out too early or twice.
        for (std::string& r : CutAll(cutter)) got.push_back(r);
    }
    EXPECT_EQ(got, records);
}

TEST(RecordCutter, WaitsForTheWholeLengthField) {
    RecordCutter cutter;
    std::string record;
    cutter.Feed(std::string("\x01\x00\x0F\x00", 4));  // `len` 0x??00: its high byte is missing
    EXPECT_EQ(cutter.Next(record), RecordCutter::Step::More);
    // With one of its two bytes present the length is still reported as 0, which here means not
    // known yet.
    EXPECT_EQ(cutter.PendingLength(), 0);
    // The second zero byte makes the length 0, which is now a real value and too small for a
    // record.
    cutter.Feed(std::string("\x00", 1));
    EXPECT_EQ(cutter.Next(record), RecordCutter::Step::Impossible);
}

TEST(RecordCutter, LengthBelowTheHeaderIsImpossibleForGood) {
    for (int len : {0, 1, 5, 14}) {
        RecordCutter cutter;
        std::string record;
        // The length is written low byte first. The text after it brings the input to 15 bytes, a
        // full header, so the refusal cannot be mistaken for waiting for more.
        cutter.Feed(std::string("\x01\x00\x0F", 3) + static_cast<char>(len) + std::string(1, '\0') + "rest of it");
        EXPECT_EQ(cutter.Next(record), RecordCutter::Step::Impossible) << len;
        EXPECT_EQ(cutter.PendingLength(), len);
        // A good record fed afterwards does not revive the cutter: with the length wrong, it has
        // no place from which to start again.
        cutter.Feed(Make("tcp", "1", 1));
        EXPECT_EQ(cutter.Next(record), RecordCutter::Step::Impossible) << len;
    }
    // The same good record passes through a new cutter, so the refusal above came from the earlier
    // bytes.
    RecordCutter cutter;
    std::string record;
    cutter.Feed(Make("tcp", "1", 1));
    EXPECT_EQ(cutter.Next(record), RecordCutter::Step::Record);
}

TEST(RecordCutter, LongRecordWaitsForItsLastByte) {
    // 15 header bytes and 65520 data bytes make 65535, the largest value a two-byte length can
    // hold.
    const std::string big = Make("tabl", "get2", 1, std::string(65535 - 15, 'b'));
    RecordCutter cutter;
    std::string record;
    cutter.Feed(big.substr(0, big.size() - 1));
    EXPECT_EQ(cutter.Next(record), RecordCutter::Step::More);
    EXPECT_EQ(cutter.PendingLength(), 65535);
    cutter.Feed(big.substr(big.size() - 1));
    ASSERT_EQ(cutter.Next(record), RecordCutter::Step::Record);
    EXPECT_EQ(record, big);
}

// A record written shorter or longer than its `len` ends where the next record's header begins,
// however the stream is cut into reads; the records after it are cut as ever.
TEST(RecordCutter, RecordOfAWrongLengthEndsAtTheNextHeader) {
    // 15 header bytes and 50 of data: the length says 65, while the two cases send 64 and 70
    // bytes.
    const std::string faulty = Make("tst", "1", 7, std::string(50, 's'));
    const std::vector<std::string> after = {Make("tcp", "1", 8), Make("tabl", "get2", 9, "abc")};
    struct Case {
        const char* name;
        std::string sent;
    };
    const Case cases[] = {{"one byte short", faulty.substr(0, faulty.size() - 1)},
                          {"five bytes long", faulty + std::string(5, '\0')}};
    for (const Case& c : cases) {
        const std::string stream = c.sent + after[0] + after[1];
        for (std::size_t at = 1; at < stream.size(); ++at) {
            // A read that ends at the short record's `len`, one byte into the next record, cannot be
            // told from a whole record; the next record is one write of its sender, so its first
            // byte does not come alone.
            if (at == faulty.size() && c.sent.size() < faulty.size()) continue;
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(at));
            RecordCutter cutter;
            std::string wrong;
            std::vector<std::string> records;
            std::string record;
            for (const std::string_view read :
                 {std::string_view(stream).substr(0, at), std::string_view(stream).substr(at)}) {
                cutter.Feed(read);
                // More is the only step that ends the drawing; one read can yield the faulty
                // record and good ones after it.
                for (RecordCutter::Step step; (step = cutter.Next(record)) != RecordCutter::Step::More;) {
                    ASSERT_NE(step, RecordCutter::Step::Impossible);
                    if (step == RecordCutter::Step::Record) {
                        records.push_back(record);
                    } else {
                        // Taken whole when its `len` is reached first, lengthened by what strays after it.
                        if (step == RecordCutter::Step::Stray) wrong = records.back(), records.pop_back();
                        // The long case cut at 65 first gives a whole 65-byte record. The 5 stray
                        // bytes then move it out of the good ones, and joined they make the 70
                        // bytes sent.
                        wrong += record;
                    }
                }
            }
            // No byte of the faulty record may be lost or passed to its neighbours, whichever
            // steps delivered it.
            EXPECT_EQ(wrong, c.sent);
            EXPECT_EQ(records, after);
            EXPECT_TRUE(cutter.Pending().empty());
        }
    }
}
