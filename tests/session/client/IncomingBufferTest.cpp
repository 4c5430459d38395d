// The incoming buffer: growth by doubling with one warning each, arrival order across the
// ring's wrap and its growth (also over a million records held), discarding on a dropped link, a socket thread
// appending while the user-interface thread takes, and the notice of a record arriving in the empty buffer.

#include "session/client/cl_client_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/TTCP_message.h"
#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"

namespace {

PMessageRecord Numbered(std::int32_t n) {
    auto r = create_message(4, "torg", "1", 1, 0);
    r->PutI32(15, n);
    return r;
}

std::int32_t NumberOf(const TMessageRecord& r) { return r.I32(15); }

// Collects what the buffer tells the session's log.
struct Sink {
    std::mutex lock;  // the socket thread's appends write warnings too
    std::vector<std::string> lines;
    TSessionLogSink Get() {
        return [this](const std::string& text) {
            std::lock_guard guard(lock);
            lines.push_back(text);
        };
    }
};

TEST(IncomingBufferTest, DoublesWithOneWarningEachGrowth) {
    Sink sink;
    Tcl_obrab_DataModule buffer;
    buffer.init(sink.Get(), 1);
    EXPECT_EQ(buffer.capacity(), 1024);
    EXPECT_EQ(buffer.mode(), 1);
    for (int i = 0; i < 1024; ++i) buffer.message_add(Numbered(i));
    EXPECT_EQ(buffer.capacity(), 1024);
    EXPECT_TRUE(sink.lines.empty());
    buffer.message_add(Numbered(1024));
    EXPECT_EQ(buffer.capacity(), 2048);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], "Warning: message_add: увеличиваем буфер message_buf 2048");
    for (int i = 1025; i < 2049; ++i) buffer.message_add(Numbered(i));
    EXPECT_EQ(buffer.capacity(), 4096);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[1], "Warning: message_add: увеличиваем буфер message_buf 4096");
    EXPECT_EQ(buffer.count(), 2049);
    for (int i = 0; i < 2049; ++i) {
        const auto r = buffer.take(true);
        ASSERT_TRUE(r);
        ASSERT_EQ(NumberOf(*r), i);
    }
    EXPECT_EQ(buffer.take(true), nullptr);
    EXPECT_EQ(buffer.count(), 0);
}

// A million records held at once (a session that stopped taking): every one comes back in
// order, and the capacity has doubled from 1024 with a warning at each step.
TEST(IncomingBufferTest, AMillionQueuedRecordsAreTakenInOrder) {
    constexpr std::int32_t kRecords = 1'000'000;
    Sink sink;
    Tcl_obrab_DataModule buffer;
    buffer.init(sink.Get(), 1);
    for (std::int32_t i = 0; i < kRecords; ++i) buffer.message_add(Numbered(i));
    EXPECT_EQ(buffer.count(), kRecords);
    EXPECT_EQ(buffer.capacity(), 1024 << 10);
    ASSERT_EQ(sink.lines.size(), 10u);
    EXPECT_EQ(sink.lines.back(), "Warning: message_add: увеличиваем буфер message_buf " + std::to_string(1024 << 10));
    for (std::int32_t i = 0; i < kRecords; ++i) {
        const auto r = buffer.take(true);
        ASSERT_TRUE(r);
        ASSERT_EQ(NumberOf(*r), i);
    }
    EXPECT_EQ(buffer.take(true), nullptr);
}

TEST(IncomingBufferTest, OrderHoldsWhenTheRingWrapsAndThenGrows) {
    Tcl_obrab_DataModule buffer;
    buffer.init({}, 1);
    std::int32_t next = 0, expected = 0;
    for (int i = 0; i < 1000; ++i) buffer.message_add(Numbered(next++));
    for (int i = 0; i < 700; ++i) ASSERT_EQ(NumberOf(*buffer.take(true)), expected++);
    // 300 held from slot 700 on: the next 724 wrap to the front, the rest force growth.
    for (int i = 0; i < 1500; ++i) buffer.message_add(Numbered(next++));
    EXPECT_EQ(buffer.count(), 1800);
    EXPECT_EQ(buffer.capacity(), 2048);
    while (auto r = buffer.take(true)) ASSERT_EQ(NumberOf(*r), expected++);
    EXPECT_EQ(expected, next);
}

TEST(IncomingBufferTest, ADroppedLinkDiscardsEverythingHeld) {
    Tcl_obrab_DataModule buffer;
    buffer.init({}, 1);
    for (int i = 0; i < 5; ++i) buffer.message_add(Numbered(i));
    EXPECT_EQ(buffer.take(false), nullptr);
    EXPECT_EQ(buffer.count(), 0);
    EXPECT_EQ(buffer.take(true), nullptr);
    buffer.message_add(Numbered(42));
    EXPECT_EQ(NumberOf(*buffer.take(true)), 42);
}

TEST(IncomingBufferTest, WithoutAModuleTheRecordIsNotKept) {
    Sink sink;
    message_add(nullptr, Numbered(1), sink.Get());
    EXPECT_EQ(sink.lines, std::vector<std::string>{"Error: message_add: не размещены клиентские данные"});
    Tcl_obrab_DataModule buffer;
    buffer.init({}, 1);
    message_add(&buffer, Numbered(2), sink.Get());
    message_add(&buffer, nullptr, sink.Get());
    EXPECT_EQ(buffer.count(), 1);
}

TEST(IncomingBufferTest, DestroyingTheModuleFreesWhatItHolds) {
    // The sanitizer's leak check fails the test if a held record outlives the module.
    auto buffer = std::make_unique<Tcl_obrab_DataModule>();
    buffer->init({}, 1);
    for (int i = 0; i < 2000; ++i) buffer->message_add(Numbered(i));
    buffer.reset();
}

TEST(IncomingBufferTest, ASocketThreadAppendsWhileRecordsAreTaken) {
    constexpr std::int32_t kRecords = 20000;
    Sink sink;
    Tcl_obrab_DataModule buffer;
    buffer.init(sink.Get(), 1);
    // Stands in for the link's socket thread, appending every record it receives.
    std::thread socketThread([&] {
        for (std::int32_t i = 0; i < kRecords; ++i) buffer.message_add(Numbered(i));
    });
    std::int32_t expected = 0;
    while (expected < kRecords) {
        if (auto r = buffer.take(true)) {
            ASSERT_EQ(NumberOf(*r), expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    socketThread.join();
    EXPECT_EQ(buffer.count(), 0);
    // Growth warnings, if the taker fell behind, name the doubled capacities.
    for (const auto& line : sink.lines) EXPECT_EQ(line.rfind("Warning: message_add: ", 0), 0u);
}

}  // namespace

namespace {

// Counts the arrival notices it gets.
class ArrivalCounter : public MessageTarget {
public:
    ArrivalCounter() { CreateHandle(); }
    ~ArrivalCounter() override { DestroyHandle(); }
    std::atomic<int> count{0};

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg == WM_APP_RECORDS_ARRIVED) ++count;
        return 0;
    }
};

constexpr int kHungMs = 60000;  // only ends a hung test

}  // namespace

// A record from the socket thread into the empty buffer is announced to the arrival target, so
// that the dispatcher need not wait for its timer; records behind it are not announced again
// until the buffer was emptied.
TEST(IncomingBufferTest, ARecordArrivingInTheEmptyBufferIsAnnouncedOnce) {
    testsupport::CoreApp();
    ArrivalCounter target;
    set_record_arrival_target(target.Handle());
    struct Unset {
        ~Unset() { set_record_arrival_target(0); }
    } unset;
    Tcl_obrab_DataModule buffer;
    Sink sink;
    buffer.init(sink.Get(), 0);
    std::thread([&] {
        for (std::int32_t n = 1; n <= 3; ++n) buffer.message_add(Numbered(n));
    }).join();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return target.count.load() > 0; }));
    ProcessMessages();
    EXPECT_EQ(target.count.load(), 1);
    while (buffer.take(true)) {}
    std::thread([&] { buffer.message_add(Numbered(4)); }).join();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return target.count.load() > 1; }));
    ProcessMessages();
    EXPECT_EQ(target.count.load(), 2);
    // Without a target nothing is posted.
    while (buffer.take(true)) {}
    set_record_arrival_target(0);
    buffer.message_add(Numbered(5));
    ProcessMessages();
    EXPECT_EQ(target.count.load(), 2);
}
