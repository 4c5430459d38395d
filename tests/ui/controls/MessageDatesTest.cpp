/*
 * Checks how date texts, as edit fields show them or in a compact run of digits, become TDateTime
 * values, and which separators the program's formats use. The separators are global state, so the
 * fixture saves them before a test, lets tuz_SetDateFormats install the program's own, and puts
 * the saved ones back afterwards.
 */
#include "ui/controls/MessageDates.h"

#include "foundation/FormatSettings.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class MessageDates : public ::testing::Test {
protected:
    void SetUp() override {
        savedDecimal_ = FormatDecimalSeparator();
        savedTime_ = FormatTimeSeparator();
        tuz_SetDateFormats();
    }
    void TearDown() override {
        SetFormatDecimalSeparator(savedDecimal_);
        SetFormatTimeSeparator(savedTime_);
    }

private:
    char savedDecimal_ = '.';
    char savedTime_ = ':';
};

TEST_F(MessageDates, DateAndTimeAsTheEditsShowThem) {
    const TDateTime day = EncodeDate(2019, 3, 12);
    const struct {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"12.03.2019 14:05", day + EncodeTime(14, 5, 0, 0)},
        {" 12.03.2019 14:05:33 ", day + EncodeTime(14, 5, 33, 0)},
        {"12.03.2019   :  ", day},  // the empty time mask
        {"12.03.2019", day},
        {"12.03.19 ", day},
        {"5.3.35", EncodeDate(1935, 3, 5)},
        {".  .", 0},
        {"  .  .  ", 0},  // the empty date mask, blanks around
        {"00.00.0000 00:00", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(tuz_StrToDateTime(c.text), c.expected) << c.text;

    // An impossible hour, letters for digits, an hour without minutes, a date without dots and 31
    // February have to throw; none may be rolled over or taken for an empty date.
    for (const char* bad : {"12.03.2019 25:00", "12.03.2019 ab:cd", "12.03.2019 14", "12032019", "31.02.2019"})
        EXPECT_THROW(tuz_StrToDateTime(bad), std::runtime_error) << bad;
}

TEST_F(MessageDates, CompactDateTimes) {
    EXPECT_EQ(tuz_StrToDateTimeCompact(""), 0);
    EXPECT_DOUBLE_EQ(tuz_StrToDateTimeCompact("20190312140533"), EncodeDate(2019, 3, 12) + EncodeTime(14, 5, 33, 0));
    for (const char* bad : {"2019AB12140533", "20190230140533", "20190312250000", "2019", "x"})
        EXPECT_THROW(tuz_StrToDateTimeCompact(bad), std::runtime_error) << bad;
}

TEST_F(MessageDates, FormatsOfTheProgram) {
    // Both separators are set wrong first, so the values expected below can only come from the
    // call.
    SetFormatDecimalSeparator(',');
    SetFormatTimeSeparator('-');
    tuz_SetDateFormats();
    EXPECT_EQ(FormatDecimalSeparator(), '.');
    EXPECT_EQ(FormatTimeSeparator(), ':');
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", EncodeDate(2019, 3, 12) + EncodeTime(14, 5, 0, 0)),
              "12.03.2019 14:05");
}

}  // namespace
