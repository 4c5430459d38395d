/*
 * Checks that TUnitRegistry starts units in ascending order of their number, ends them in reverse,
 * and counts nested starts so that only the outermost pair does any work. The last test runs the
 * real foundation units against the log of the FreshLog fixture.
 */
#include "foundation/UnitInitialisation.h"

#include <gtest/gtest.h>

#include "tests/foundation/FreshLog.h"

namespace {

TEST(UnitInitialisation, NestedStartsWorkOnceAndEndsRunInReverse) {
    std::vector<std::string> events;
    TUnitRegistry registry;
    auto step = [&](const std::string& name) {
        // The name is captured by value because the callbacks run after step has returned; events
        // is shared by reference.
        return std::make_pair([&events, name] { events.push_back("start " + name); },
                              [&events, name] { events.push_back("end " + name); });
    };
    auto [s7, e7] = step("L_GLOBAL");
    auto [s4, e4] = step("stats");
    auto [s26, e26] = step("sockets");
    // Registered as 7, 26, 4 but started as 4, 7, 26: the number decides, not the order of the
    // calls.
    registry.Register(7, "L_GLOBAL", s7, e7);
    registry.Register(26, "sockets", s26, e26);
    registry.Register(4, "stats", s4, e4);
    // Empty functions are allowed for start and end; this unit leaves no event.
    registry.Register(5, "counter only", {}, {});

    registry.StartUnits();
    registry.StartUnits();
    EXPECT_EQ(events, (std::vector<std::string>{"start stats", "start L_GLOBAL", "start sockets"}));
    registry.EndUnits();
    EXPECT_EQ(events.size(), 3u);  // one end balances one of the two starts
    // The count goes from 2 to 1 to 0, and the ends run only on reaching 0.
    registry.EndUnits();
    EXPECT_EQ(events, (std::vector<std::string>{"start stats", "start L_GLOBAL", "start sockets", "end sockets",
                                                "end L_GLOBAL", "end stats"}));
    registry.EndUnits();  // an end without a start does nothing
    EXPECT_EQ(events.size(), 6u);
}

TEST(UnitInitialisation, AFailingEndDoesNotStopTheOthers) {
    std::vector<int> ended;
    TUnitRegistry registry;
    registry.Register(1, "first", {}, [&] { ended.push_back(1); });
    // Ends run in reverse, so this one throws before unit 1 has ended. EndUnits must swallow the
    // exception and go on.
    registry.Register(2, "failing", {}, [] { throw std::runtime_error("end"); });
    registry.StartUnits();
    registry.EndUnits();
    EXPECT_EQ(ended, std::vector<int>{1});
}

using FoundationUnits = FreshLog;

TEST_F(FoundationUnits, AStartUpLineReachesTheCallbackOnceTheLogIsReady) {
    TUnitRegistry registry;
    RegisterFoundationUnits(registry);
    registry.StartUnits();  // message statistics log before the debug log's own start
    MakeReady();
    WriteLog(1, 1, "monitor ready", "");
    // The line written before the log was ready is held and delivered first, in its original
    // order.
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{"Чистим статистику сообщений", "monitor ready"}));
    registry.EndUnits();
    // Once the units have ended, a line no longer reaches the callback.
    WriteLog(1, 1, "after the end", "");
    EXPECT_EQ(recorder.Texts().size(), 2u);
}

}  // namespace
