// The server's command queue: commands run in slot order at the next pass, what is queued
// while a pass runs waits for the next one, and a command that raises is dropped while those
// behind it wait for the next pass.

#include "session/client/Tclient_command_mas.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/LogRecorder.h"

namespace {

class CommandQueue : public ::testing::Test {
protected:
    void SetUp() override {
        queue.run = [this](const Tclient_command_mas_item& item) {
            ran.push_back(item.name + "/" + item.text);
            if (onRun) onRun(item);
        };
    }

    LogLines log;
    Tclient_command_mas queue;
    std::vector<std::string> ran;
    std::function<void(const Tclient_command_mas_item&)> onRun;
};

TEST_F(CommandQueue, RunsInSlotOrderAndReusesFreedSlots) {
    queue.add("HardRest", "");
    queue.add("SoftRest", "из меню");
    queue.execute_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"HardRest/", "SoftRest/из меню"}));
    EXPECT_EQ(log.Count("debug|Tclient_command_mas.ExecuteItem: HardRest - "), 1);
    EXPECT_EQ(log.Count("debug|Tclient_command_mas.ExecuteItem: SoftRest - из меню"), 1);
    EXPECT_EQ(queue.slot_names(), (std::vector<std::string>{"", ""}));

    queue.add("SoftRest", "");
    EXPECT_EQ(queue.slot_names(), (std::vector<std::string>{"SoftRest", ""}));
    queue.execute_all();
    queue.execute_all();
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(CommandQueue, ACommandQueuedDuringAPassRunsOnceAtTheNext) {
    // As a restart pumps messages, the dispatcher queues a further restart.
    onRun = [this](const Tclient_command_mas_item& item) {
        if (item.text == "first") queue.add("HardRest", "during");
    };
    queue.add("HardRest", "first");
    queue.add("SoftRest", "second");
    queue.execute_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"HardRest/first", "SoftRest/second"}));
    queue.execute_all();
    queue.execute_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"HardRest/first", "SoftRest/second", "HardRest/during"}));
}

TEST_F(CommandQueue, ARaisingCommandIsDroppedAndThoseBehindItRunAtTheNextPass) {
    onRun = [this](const Tclient_command_mas_item& item) {
        if (item.text == "fails") throw std::runtime_error("нет соединения");
        if (item.text == "behind") queue.add("SoftRest", "later");
    };
    queue.add("SoftRest", "fails");
    queue.add("HardRest", "behind");
    queue.execute_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"SoftRest/fails"}));
    EXPECT_EQ(log.Count("error|Tclient_command_mas.ExecuteItem: SoftRest - нет соединения"), 1);
    // A command queued now comes after those that waited.
    queue.add("SoftRest", "new");
    queue.execute_all();
    queue.execute_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"SoftRest/fails", "HardRest/behind", "SoftRest/new", "SoftRest/later"}));
}

TEST(RestartMark, IsClearedWhenARestartStepRaisesAndAnInnerMarkKeepsTheOuterOne) {
    // A reconnect inside a restart ends its own mark without ending the restart's.
    try {
        const TRestartMark restart;
        {
            const TRestartMark reconnect;
            EXPECT_TRUE(restart_active.load());
        }
        EXPECT_TRUE(restart_active.load());
        throw std::runtime_error("шаг не выполнен");
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(restart_active.load());
}

TEST_F(CommandQueue, UnknownNamesAreLoggedAndDropped) {
    queue.run = Tclient_command_mas().run;  // the restarts themselves: an unknown name runs none
    queue.add("Reboot", "x");
    queue.execute_all();
    EXPECT_EQ(log.Count("debug|Tclient_command_mas.ExecuteItem: Reboot - x"), 1);
    EXPECT_EQ(queue.slot_names(), std::vector<std::string>{""});
    EXPECT_FALSE(restart_active.load());
}

}  // namespace
