#include "ui/controls/BeepThrottle.h"

#include "platform/Clock.h"
#include "ui/controls/Sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The driven clock, moved on to the next noon, and the sounds made meanwhile.
class BeepThrottleTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSoundRecorder([this](const TSound& s) { sounds.push_back(s); });
        const TDateTime now = ClockDateTime();
        const TDateTime noon = DateOf(now) + (TimeOf(now) < 0.5 ? 0.5 : 1.5);
        clock.Advance(std::chrono::milliseconds(std::llround((noon - now) * kMSecsPerDay)));
    }
    void TearDown() override { SetSoundRecorder({}); }

    ManualClock clock;
    std::vector<TSound> sounds;
};

const std::vector<TSound> kDoubleBeep{{TSound::Kind::Tone, 1300, 200, 0}, {TSound::Kind::Tone, 1000, 200, 0}};

// A press 0.6 s after the accepted one is refused with two beeps and does not move the moment;
// the press at 1.2 s is accepted again.
TEST_F(BeepThrottleTest, ASecondPressWithinTheIntervalIsRefused) {
    TDateTime remembered = 0;
    EXPECT_FALSE(BeepThrottle(1, remembered));  // 12:00:00.0
    const TDateTime first = remembered;
    EXPECT_NEAR(first, TimeOf(ClockDateTime()), 1e-9);
    EXPECT_TRUE(sounds.empty());

    clock.Advance(600ms);  // 12:00:00.6
    EXPECT_TRUE(BeepThrottle(1, remembered));
    EXPECT_EQ(sounds, kDoubleBeep);
    EXPECT_EQ(remembered, first);

    clock.Advance(600ms);  // 12:00:01.2
    sounds.clear();
    EXPECT_FALSE(BeepThrottle(1, remembered));
    EXPECT_TRUE(sounds.empty());
    EXPECT_GT(remembered, first);
}

// A moment later than now (midnight passed since) is taken as a new start.
TEST_F(BeepThrottleTest, AClockThatWentBackStartsAgain) {
    const TDateTime now = TimeOf(ClockDateTime());
    TDateTime remembered = now + 1.0 / 24;
    EXPECT_FALSE(BeepThrottle(5, remembered));
    EXPECT_NEAR(remembered, now, 1e-9);
    // Within the 20 ms of tolerance the moment still counts.
    remembered = now + 10 / kMSecsPerDay;
    EXPECT_TRUE(BeepThrottle(5, remembered));
    EXPECT_EQ(sounds, kDoubleBeep);
}

}  // namespace
