/*
 * Checks how a client code splits into prefix, number and digit count, how one is built back from
 * its parts, and how a combo of prefixes governs the number edit beside it. The parsing, building
 * and combo tables run through Session, which opens the trade session on first need and then
 * rewrites the participant prefix, the mode and the system's code, so that one test passes through
 * many configurations. The binding tests fill a combo by hand and need no session. Results are
 * prefilled with marker values where a refusal has to clear them.
 */
#include "ui/controls/BrClientCodes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/client/TTorgClientParams.h"
#include "tests/ui/controls/TradeSession.h"
#include "ui/controls/Tu_ed1.h"

namespace {

using torgfixtures::kGroup;

// The main window working with a trading system of the given mode and client prefix, and the
// trader's participant prefix.
class BrClientCodes : public TradeSession {
protected:
    // The client parameters are a global that outlives the fixture; without the reset the next
    // test would begin with the last participant prefix written by Session.
    void TearDown() override {
        TradeSession::TearDown();
        TorgClientParams = TTorgClientParams{};
    }

    // Can be called for each case of a table: the session is opened only while tuz_database_xran()
    // is false, and later calls just overwrite the three values. Nothing is put back between
    // cases, so each call passes all three.
    void Session(const std::string& schetprefix, const std::string& mode, const std::string& code) {
        if (!tuz_database_xran()) OpenSession();
        TorgClientParams.schetprefix = schetprefix;
        torg->br_mode = mode;
        torg->br_code = code;
    }

    // Joins an item's text and its data with a slash. The prefix ends in a slash of its own, so
    // "KVR/001/" with 8 digits reads "KVR/001//8".
    static std::vector<std::string> Items(const QComboBox& combo) {
        std::vector<std::string> items;
        for (int i = 0; i < combo.count(); ++i)
            items.push_back(combo.itemText(i).toStdString() + "/" + combo.itemData(i).toString().toStdString());
        return items;
    }
};

// The length of the whole code picks the form: eight characters of prefix and eight digits make
// 16, eight and five make 13. The prefix comes back in upper case however it was typed, and the
// number keeps its leading zeros. A number of zeros parses, although building a code from zero is
// refused.
TEST_F(BrClientCodes, CodesParseFormatAndShowByTheirForms) {
    struct Case {
        const char* schetprefix;
        const char* brCode;  // of a system in mode "2"
        const char* code;
        const char* prefix;  // empty: the code does not parse
        const char* number;
        int digits;
        const char* display;
    };
    const Case cases[] = {
        // The exchange's form: "BROCL/" and ten digits, whatever the prefixes.
        {"KVR/001/", "", "BROCL/0000000000", "BROCL/", "0000000000", 10, "0000000000"},
        {"KVR/001/", "", "BROCL/0000012345", "BROCL/", "0000012345", 10, "0000012345"},
        {"KVR/001/", "", "BROCL/123", "", "", 0, ""},
        {"KVR/001/", "", "BROCL/12345678901", "", "", 0, ""},
        {"KVR/001/", "", "BROCL/000000000x", "", "", 0, ""},
        {"KVR/001/", "", "brocl/0000000001", "", "", 0, ""},
        // The participant's form, in any letter case; digits only.
        {"KVR/001/", "", "KVR/001/00000042", "KVR/001/", "00000042", 8, "00000042"},
        {"KVR/001/", "", "kvr/001/00000042", "KVR/001/", "00000042", 8, "00000042"},
        {"KVR/001/", "", "KVR/001/00000000", "KVR/001/", "00000000", 8, "00000000"},
        {"KVR/001/", "", "KVR/001/0000042", "", "", 0, ""},
        {"KVR/001/", "", "KVR/001/000000042", "", "", 0, ""},
        {"KVR/001/", "", "KVR/001/ 0000042", "", "", 0, ""},
        {"KVR/001/", "", "KVR/001/+0000042", "", "", 0, ""},
        {"KVR/001/", "", "KVR/001/$000002A", "", "", 0, ""},
        {"KVR/001/", "", "KVR/002/00000042", "", "", 0, ""},
        {"KVR/001/", "", "KVR/001/", "", "", 0, ""},
        {"KVR/001/", "", "", "", "", 0, ""},
        {"KVR/001/", "", "*", "", "", 0, "(*)"},
        // A Cyrillic prefix is eight characters of sixteen bytes or so; case folds in Cyrillic too.
        {"СЧЁТ/01/", "", "счёт/01/00000007", "СЧЁТ/01/", "00000007", 8, "00000007"},
        {"СЧЁТ/01/", "", "СЧЁТ/01/0000007", "", "", 0, ""},
        // The trading system's form: its code in upper case and five digits.
        {"KVR/001/", "дем/002/", "ДЕМ/002/00042", "ДЕМ/002/", "00042", 5, "00042"},
        {"KVR/001/", "дем/002/", "дем/002/00000", "ДЕМ/002/", "00000", 5, "00000"},
        {"KVR/001/", "дем/002/", "ДЕМ/002/00000042", "", "", 0, ""},
        {"KVR/001/", "дем/002/", "KVR/001/00042", "", "", 0, ""},
        {"KVR/001/", "дем/002/", "KVR/001/00000042", "KVR/001/", "00000042", 8, "00000042"},
        // Without a system prefix no thirteen-character code parses.
        {"KVR/001/", "", "ДЕМ/002/00042", "", "", 0, ""},
        {"KVR/001/", "", "KVR/001/00042", "", "", 0, ""},
        // One prefix for both: the length decides.
        {"KVR/001/", "KVR/001/", "KVR/001/00042", "KVR/001/", "00042", 5, "00042"},
    };
    for (const Case& c : cases) {
        Session(c.schetprefix, "2", c.brCode);
        SCOPED_TRACE(c.code);
        // Markers that no case expects: a code that does not parse must still clear both texts and
        // set the digits to 0, not leave the caller's old values.
        std::string prefix = "x", number = "x", display = "x";
        int digits = -1;
        EXPECT_EQ(BrClientParseEx(c.code, prefix, number, digits), *c.prefix != '\0');
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(digits, c.digits);
        // The variant without a digit count must accept and refuse the same codes as the extended
        // one.
        EXPECT_EQ(BrClientParse(c.code, prefix, number), *c.prefix != '\0');
        EXPECT_EQ(number, c.number);
        // The display text is the number without its prefix, so "KVR/001/00000042" shows
        // "00000042". The lone "*" is shown as "(*)" although it does not parse; other codes that
        // fail to parse show nothing.
        BrClientDisplay(c.code, display);
        EXPECT_EQ(display, c.display);
    }
}

// The number is trimmed, must be digits with a value above zero, and is filled with zeros to the
// width of its prefix: " 42 " becomes "00000042" after the participant's prefix and "00042" after
// the system's. A number wider than that is not cut, as the nine digits of "123456789" show.
TEST_F(BrClientCodes, ACodeIsBuiltOfAKnownPrefixAndANumberAboveZero) {
    struct Case {
        const char* brCode;
        const char* prefix;
        const char* number;
        const char* code;  // empty: refused
    };
    const Case cases[] = {
        {"", "KVR/001/", " 42 ", "KVR/001/00000042"},
        {"", "KVR/001/", "00000042", "KVR/001/00000042"},
        {"", "KVR/001/", "1", "KVR/001/00000001"},
        {"", "KVR/001/", "0", ""},
        {"", "KVR/001/", "00000000", ""},
        {"", "KVR/001/", "", ""},
        {"", "KVR/001/", "   ", ""},
        {"", "KVR/001/", "-5", ""},
        {"", "KVR/001/", "4 2", ""},
        {"", "KVR/001/", "$2A", ""},
        {"", "KVR/001/", "99999999999", ""},
        {"", "kvr/001/", "42", ""},  // the prefix as the combo holds it, never folded
        {"", "KVR/001", "42", ""},
        {"", "KVR/002/", "42", ""},
        {"", "ДЕМ/002/", "42", ""},  // no system prefix, no five-digit code
        {"", "BROCL/00", "42", ""},
        // The number's width is the bound edit's concern.
        {"", "KVR/001/", "123456789", "KVR/001/123456789"},
        {"дем/002/", "ДЕМ/002/", "42", "ДЕМ/002/00042"},
        {"дем/002/", "ДЕМ/002/", "0", ""},
        // The participant prefix is tested first.
        {"KVR/001/", "KVR/001/", "42", "KVR/001/00000042"},
    };
    for (const Case& c : cases) {
        Session("KVR/001/", "2", c.brCode);
        SCOPED_TRACE(std::string(c.prefix) + "|" + c.number);
        // A refusal has to empty the result, so it starts with a text that would give a leftover
        // away.
        std::string code = "x";
        EXPECT_EQ(BrClientFormat(c.prefix, c.number, code), *c.code != '\0');
        EXPECT_EQ(code, c.code);
    }
}

// Mode "1" and an empty prefix are the answers when no system can be found. The session is
// therefore given mode "3", so that a fallback cannot be mistaken for the real mode.
TEST_F(BrClientCodes, TheModeAndTheSystemPrefixNeedTheMainWindowsSystem) {
    EXPECT_EQ(BrClientMode(), "1");
    EXPECT_EQ(BrClientSysPrefix(), "");
    Session("KVR/001/", "3", "дем/002/");
    EXPECT_EQ(BrClientMode(), "3");
    EXPECT_EQ(BrClientSysPrefix(), "ДЕМ/002/");
    // The current system's name no longer matches the opened one, so its mode and prefix must not
    // be used, although torg still holds them.
    set_cur_torg_system_source([] { return std::string("OTHER"); });
    EXPECT_EQ(BrClientMode(), "1");
    EXPECT_EQ(BrClientSysPrefix(), "");
    // The matching name is put back first, so that the missing main window is the only cause of
    // the fallback that follows.
    set_cur_torg_system_source([] { return std::string(kGroup); });
    mainWindow.reset();
    EXPECT_EQ(BrClientMode(), "1");
    std::string prefix, number;
    EXPECT_FALSE(BrClientParse("ДЕМ/002/00042", prefix, number)) << "no main window, no system prefix";
}

// The system's prefix is offered in modes "2" and "3", but only mode "2" makes it the default. It
// is left out when it is not eight characters long or when, in upper case, it equals the
// participant's.
TEST_F(BrClientCodes, TheComboOffersTheSystemsPrefixSecondAndTheDefaultFollowsTheMode) {
    struct Case {
        const char* mode;
        const char* brCode;
        std::vector<std::string> items;
        int defaultIndex;
        int maxLength;  // of the edit once the default is selected; 32767: not bound
    };
    const Case cases[] = {
        {"1", "", {"KVR/001//8"}, 0, 8},
        {"2", "дем/002/", {"KVR/001//8", "ДЕМ/002//5"}, 1, 5},
        {"3", "дем/002/", {"KVR/001//8", "ДЕМ/002//5"}, 0, 8},
        {"2", "", {"KVR/001//8"}, 0, 8},
        {"2", "ДЕМ/2/", {"KVR/001//8"}, 0, 8},    // no prefix of eight characters
        {"2", "kvr/001/", {"KVR/001//8"}, 0, 8},  // the participant's own prefix
    };
    EXPECT_FALSE(BrClientPrefixFill(nullptr));
    for (const Case& c : cases) {
        Session("KVR/001/", c.mode, c.brCode);
        SCOPED_TRACE(std::string(c.mode) + c.brCode);
        QComboBox combo;
        // Filling must replace what the combo held; a leftover "old" would shift the indexes that
        // the default relies on.
        combo.addItem("old");
        QLineEdit edit;
        ASSERT_TRUE(BrClientPrefixFill(&combo));
        EXPECT_EQ(Items(combo), c.items);
        EXPECT_EQ(BrClientDefaultIndex(), c.defaultIndex);
        // Selecting the default also binds the edit, so the limit follows the chosen prefix: index
        // 1 in mode "2" gives 5.
        BrClientComboDefault(&combo, &edit);
        EXPECT_EQ(combo.currentIndex(), c.defaultIndex);
        EXPECT_EQ(edit.maxLength(), c.maxLength);
    }
}

// The count comes from the item's data, and only the numbers 8 and 5 are accepted. A 7, the text
// "8" and an item without data all give 0, which the binding treats as no prefix chosen.
TEST_F(BrClientCodes, TheDigitsAreTheSelectedItemsEightOrFive) {
    QComboBox combo;
    EXPECT_EQ(BrClientDigits(nullptr), 0);
    EXPECT_EQ(BrClientDigits(&combo), 0) << "no item";
    combo.addItem("A", 8);
    combo.addItem("B", 5);
    combo.addItem("C", 7);
    combo.addItem("D", QStringLiteral("8"));
    combo.addItem("E");
    const int expected[] = {8, 5, 0, 0, 0};
    for (int i = 0; i < combo.count(); ++i) {
        combo.setCurrentIndex(i);
        EXPECT_EQ(BrClientDigits(&combo), expected[i]) << i;
    }
    combo.setCurrentIndex(-1);
    EXPECT_EQ(BrClientDigits(&combo), 0) << "no selection";
}

// The length is judged on the trimmed text, before the limit is set. Nine digits against a limit
// of 8 become "0", since cutting them would leave a different but plausible number. " 1234567 "
// has seven digits and stays; the limit of 8 then drops only its last blank.
TEST_F(BrClientCodes, BindingCutsALongerNumberToZeroAndLimitsTheEdit) {
    QComboBox combo;
    combo.addItem("KVR/001/", 8);
    combo.addItem("ДЕМ/002/", 5);
    combo.addItem("без префикса");
    struct Case {
        int index;
        const char* text;
        bool bound;
        const char* after;
        int maxLength;
    };
    const Case cases[] = {
        {0, "123456789", true, "0", 8},
        {0, " 1234567 ", true, " 1234567", 8},  // blanks do not count: no reset
        {1, "123456", true, "0", 5},
        {1, "12345", true, "12345", 5},
        {1, "ЙЦУКЕ", true, "ЙЦУКЕ", 5},  // five characters, ten bytes
        {2, "123456789", false, "123456789", 32767},
        {-1, "123456789", false, "123456789", 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + c.text);
        QLineEdit edit;
        edit.setText(QString::fromUtf8(c.text));
        combo.setCurrentIndex(c.index);
        EXPECT_EQ(BrClientBindEdit(&combo, &edit), c.bound);
        EXPECT_EQ(edit.text().toStdString(), c.after);
        EXPECT_EQ(edit.maxLength(), c.maxLength);
    }

    // The program's number edit: its value and its width.
    TTuz_edit_number number;
    // Nine places let the edit hold 123456789 first, so that the binding to eight has something to
    // reset.
    number.SetFormat(TTuz_edit_number::ted_Integer, 9, 0);
    number.SetAsInteger(123456789);
    combo.setCurrentIndex(0);
    EXPECT_TRUE(BrClientBindEdit(&combo, &number));
    EXPECT_EQ(number.GetAsInteger(), 0);
    EXPECT_EQ(number.t_len(), 8);
    // Four digits fit the five of the second prefix, so the value survives while the width shrinks
    // from 8 to 5.
    number.SetAsInteger(1234);
    combo.setCurrentIndex(1);
    EXPECT_TRUE(BrClientBindEdit(&combo, &number));
    EXPECT_EQ(number.GetAsInteger(), 1234);
    EXPECT_EQ(number.t_len(), 5);

    // A control that is neither kind of edit is refused and its text left alone, even with a valid
    // prefix selected.
    QLabel other("123456789");
    EXPECT_FALSE(BrClientBindEdit(&combo, &other));
    EXPECT_EQ(other.text().toStdString(), "123456789");
}

// With either control missing the call changes nothing. An index beyond the items clears the
// selection and leaves the edit unbound, at Qt's default limit of 32767.
TEST_F(BrClientCodes, SelectingNeedsBothControlsAndAnIndexOutOfRangeSelectsNone) {
    QComboBox combo;
    combo.addItem("KVR/001/", 8);
    QLineEdit edit("123456789");
    BrClientSelect(0, &combo, nullptr);
    BrClientSelect(0, nullptr, &edit);
    EXPECT_EQ(edit.text().toStdString(), "123456789");
    BrClientSelect(3, &combo, &edit);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(edit.maxLength(), 32767);
    // The same nine digits are now bound to a prefix of eight, so they are reset to "0".
    BrClientSelect(0, &combo, &edit);
    EXPECT_EQ(edit.text().toStdString(), "0");
    EXPECT_EQ(edit.maxLength(), 8);
}

}  // namespace
