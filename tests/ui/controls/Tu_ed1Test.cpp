/*
 * Checks the numeric and date edit: the mask built from kind, width, decimals and grouping, the
 * text shown for a value, the value read back from text, and its behaviour under keys and focus. A
 * format is set first, since it decides how later values are written and read. Tests of values use
 * a bare control, while tests of keys and focus need an active window with a second control that
 * can take the focus. The decimal separator and the sound recorder are global, so the fixture sets
 * them for each test and puts them back afterwards.
 */
#include "ui/controls/Tu_ed1.h"

#include "foundation/FormatSettings.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Sound.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The program's decimal separator for one test, and the sounds made meanwhile.
class TuEd1 : public uitest::WidgetTest {
protected:
    // The separator is fixed to a point so that the expected texts do not depend on the settings
    // in force; tests about the comma change it themselves before setting a format.
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        savedDecimal_ = FormatDecimalSeparator();
        SetFormatDecimalSeparator('.');
        SetSoundRecorder([this](const TSound& s) { sounds.push_back(s); });
    }
    // The recorder holds this fixture's address, so it has to go before the fixture does.
    void TearDown() override {
        SetSoundRecorder({});
        SetFormatDecimalSeparator(savedDecimal_);
    }

    // A shown, active window with the edit and a second control to move the focus to.
    TTuz_edit_number* ShowWithEdit() {
        // Replaces the window of an earlier call, and with it that call's edit, so pointers
        // returned before are no longer valid. The layout and both controls belong to the window
        // through their Qt parent.
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        auto* edit = new TTuz_edit_number(window_.get());
        edit->setObjectName(QStringLiteral("edNumber"));
        other_ = new QLineEdit(window_.get());
        column->addWidget(edit);
        column->addWidget(other_);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // Waiting is needed because a control gets the focus only in an active window; without it
        // the checks in Enter and Leave could fail by chance.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        return edit;
    }
    // Gives the edit the focus as the Tab key would. Tests that type set the selection or the
    // cursor afterwards, so they do not depend on where the focus change puts it.
    void Enter(TTuz_edit_number* edit) {
        edit->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(edit->hasFocus());
    }
    // Moves the focus to the second control, which makes the edit run its exit handling.
    void Leave() {
        other_->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(other_->hasFocus());
    }

    std::vector<TSound> sounds;

private:
    char savedDecimal_ = '.';
    std::unique_ptr<QWidget> window_;
    // Owned by window_ and valid only as long as that window; ShowWithEdit sets both together.
    QLineEdit* other_ = nullptr;
};

// The sound expected both for a refused key and for a text that cannot be converted on leaving.
const TSound kDefaultBeep{TSound::Kind::Message, 0, 0, MB_OK};

// The width counts the separator and the decimals: 10 with 2 decimals leaves 7 places before the
// point. Grouping adds its blanks on top, so the same format with tfo_Get takes 12 positions.
// Width and decimals are corrected where they cannot fit: width 3 with 5 decimals becomes 7, width
// 100 becomes 70 and decimals of -3 become 0.
TEST_F(TuEd1, MasksByKindWidthDecimalsAndGrouping) {
    struct Case {
        TTuz_edit_number_tip tip;
        int len;
        TTuz_edit_number_formats picfin;
        int dec;
        const char* mask;
        int lenAfter;
        int decAfter;
        const char* shown;
    } cases[] = {
        {ted_Fixed, 10, tfo_No, 2, "#######.##", 10, 2, "      0.00"},
        {ted_Fixed, 10, tfo_Get, 2, "# ### ###.##", 10, 2, "        0.00"},
        {ted_Fixed, 10, tfo_Say, 2, "", 10, 2, "        0.00"},  // grouped while unfocused
        {ted_Fixed, 5, tfo_No, 0, "#####", 5, 0, "    0"},
        {ted_Currency, 8, tfo_No, 4, "###.####", 8, 4, "  0.0000"},
        {ted_Integer, 3, tfo_No, 5, "#######", 7, 5, "      0"},  // widened to decimals + 2
        {ted_Integer, 7, tfo_Get, 0, "# ### ###", 7, 0, "        0"},
        {ted_Int64, 4, tfo_Say, 0, "", 4, 0, "    0"},
        {ted_Int64, 100, tfo_No, 0, nullptr, 70, 0, nullptr},  // at most 70 places
        {ted_Integer, 5, tfo_No, -3, "#####", 5, 0, "    0"},
        {ted_Float, 10, tfo_No, 2, "", 10, 2, nullptr},
        {ted_DateTime, 16, tfo_No, 0, "!99/99/9999 90:00;1", 16, 0, "  .  .       :  "},
        {ted_Date, 10, tfo_No, 0, "!99/99/9999;1", 10, 0, "  .  .    "},
        {ted_DateL, 10, tfo_No, 0, "!99/99/9999;1", 10, 0, "  .  .    "},
        {ted_Time, 5, tfo_No, 0, "!99:99;1", 5, 0, "  :  "},
    };
    // A null mask or text in a row means that it is not compared.
    for (const Case& c : cases) {
        TTuz_edit_number edit;
        edit.SetFormatEx(c.tip, c.len, c.picfin, c.dec);
        const std::string where = std::to_string(c.tip) + "/" + std::to_string(c.len) + "/" + std::to_string(c.picfin);
        if (c.mask) {
            EXPECT_EQ(edit.EditMask(), c.mask) << where;
        }
        EXPECT_EQ(edit.t_len(), c.lenAfter) << where;
        EXPECT_EQ(edit.t_dec(), c.decAfter) << where;
        EXPECT_EQ(edit.t_picfin(), c.picfin) << where;
        if (c.shown) {
            EXPECT_EQ(edit.Text().toStdString(), c.shown) << where;
        }
        // Setting a format writes a text into the control, but that must not count as a change by
        // the user.
        EXPECT_FALSE(edit.Modified()) << where;
    }
}

// The form's masks and Qt's use the digits the other way round: 9 is an optional digit in the
// former and a required one in Qt, and 0 the reverse. So "90:00" becomes "09\:99". The leading "!"
// and the trailing ";1" are dropped, the slash turns into a point, and blanks, colons and decimal
// points are escaped so that Qt takes them literally.
TEST_F(TuEd1, TheMaskReachesQtInItsOwnNotation) {
    struct Case {
        const char* part;
        const char* qt;
    } cases[] = {
        {"!99/99/9999 90:00;1", "00.00.0000\\ 09\\:99"},
        {"!99/99/9999;1", "00.00.0000"},
        {"!99:99;1", "00\\:00"},
        {"#######.##", "#######\\.##"},
        {"# ### ###", "#\\ ###\\ ###"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QtEditMask(c.part).toStdString(), c.qt) << c.part;

    TTuz_edit_number edit;
    edit.SetFormat(ted_Date, 10, 0);
    // Only the start is compared, because Qt adds the blank character to the mask it returns.
    EXPECT_TRUE(edit.inputMask().startsWith(QStringLiteral("00.00.0000")));
}

// A width of zero makes the call leave mask and text alone: the field goes on showing 5.00 in its
// old ten positions, although an integer format was asked for.
TEST_F(TuEd1, AWidthOfZeroLeavesMaskAndText) {
    TTuz_edit_number edit;
    edit.SetFormat(ted_Fixed, 10, 2);
    edit.SetAsFloat(5);
    edit.SetFormat(ted_Integer, 0, 0);
    EXPECT_EQ(edit.EditMask(), "#######.##");
    EXPECT_EQ(edit.Text().toStdString(), "      5.00");
}

// Seven digits and two grouping blanks make nine positions. If the mask had only the seven of the
// width, the last two digits would be lost.
TEST_F(TuEd1, AGroupedIntegerFieldShowsItsNinePositions) {
    TTuz_edit_number edit;
    edit.SetFormatEx(ted_Integer, 7, tfo_Get, 0);
    edit.SetAsInteger(1234567);
    EXPECT_EQ(edit.Text().toStdString(), "1 234 567");
    EXPECT_EQ(edit.GetAsInteger(), 1234567);
}

TEST_F(TuEd1, ValuesShownPerKind) {
    using Show = std::function<void(TTuz_edit_number&)>;
    // Currency raw values are ten-thousandths, so 25000 is 2.5 and 123456 is 12.3456. Halves are
    // rounded away from zero: 2.5 shows 3 and -2.5 shows -3. The width is a minimum for padding
    // and never cuts a number: 123456 in a width of 3 is shown whole.
    struct Case {
        const char* name;
        TTuz_edit_number_tip tip;
        int len;
        TTuz_edit_number_formats picfin;
        int dec;
        Show show;
        const char* shown;
    } cases[] = {
        {"integer", ted_Integer, 7, tfo_No, 0, [](auto& e) { e.SetAsInteger(42); }, "     42"},
        {"negative integer", ted_Int64, 7, tfo_No, 0, [](auto& e) { e.SetAsInt64(-1234); }, "  -1234"},
        {"longer than the width", ted_Int64, 3, tfo_Say, 0, [](auto& e) { e.SetAsInt64(123456); }, "123 456"},
        {"float to integer rounds up", ted_Integer, 7, tfo_No, 0, [](auto& e) { e.SetAsFloat(2.5); }, "      3"},
        {"float to integer rounds away", ted_Integer, 7, tfo_No, 0, [](auto& e) { e.SetAsFloat(-2.5); }, "     -3"},
        {"currency to integer", ted_Integer, 7, tfo_No, 0, [](auto& e) { e.SetAsCurrency(Currency::FromRaw(25000)); },
         "      3"},
        {"fixed rounds its decimals", ted_Fixed, 10, tfo_No, 2, [](auto& e) { e.SetAsFloat(12.345); }, "     12.35"},
        {"fixed grouped", ted_Fixed, 10, tfo_Get, 2, [](auto& e) { e.SetAsFloat(1234567.5); }, "1 234 567.50"},
        {"fixed grouped when unfocused", ted_Fixed, 10, tfo_Say, 2, [](auto& e) { e.SetAsFloat(1234.5); },
         "    1 234.50"},
        {"integer to fixed", ted_Fixed, 10, tfo_No, 2, [](auto& e) { e.SetAsInteger(5); }, "      5.00"},
        {"price", ted_Currency, 10, tfo_No, 2, [](auto& e) { e.SetAsCurrency(Currency::FromRaw(123456)); },
         "     12.35"},
        {"float to currency", ted_Currency, 10, tfo_No, 4, [](auto& e) { e.SetAsFloat(1.23456); }, "    1.2346"},
        {"integer to currency", ted_Currency, 10, tfo_No, 2, [](auto& e) { e.SetAsInteger(7); }, "      7.00"},
        {"negative currency", ted_Currency, 10, tfo_No, 1, [](auto& e) { e.SetAsCurrency(Currency::FromRaw(-5000)); },
         "      -0.5"},
        {"float", ted_Float, 6, tfo_No, 2, [](auto& e) { e.SetAsFloat(1234.5); }, "1.23450E+03"},
        {"date", ted_Date, 10, tfo_No, 0, [](auto& e) { e.SetAsDateTime(EncodeDate(2024, 3, 5)); }, "05.03.2024"},
        {"date-time", ted_DateTime, 16, tfo_No, 0,
         [](auto& e) { e.SetAsDateTime(EncodeDate(2024, 3, 5) + EncodeTime(10, 30, 0, 0)); }, "05.03.2024 10:30"},
        {"time", ted_Time, 5, tfo_No, 0, [](auto& e) { e.SetAsDateTime(EncodeTime(9, 5, 0, 0)); }, "09:05"},
        {"no date", ted_Date, 10, tfo_No, 0, [](auto& e) { e.SetAsDateTime(0); }, "  .  .    "},
    };
    for (const Case& c : cases) {
        // A new control for each row, so no format or text carries over from the row before.
        TTuz_edit_number edit;
        edit.SetFormatEx(c.tip, c.len, c.picfin, c.dec);
        c.show(edit);
        EXPECT_EQ(edit.Text().toStdString(), c.shown) << c.name;
    }
}

// Reading treats surplus decimals differently from showing: with 2 decimals "12.349" is cut to
// 12.34, whereas the setters round. Turning the value into an integer does round, so 1234.56 gives
// 1235.
TEST_F(TuEd1, ValuesReadPerKind) {
    struct Case {
        const char* name;
        TTuz_edit_number_tip tip;
        TTuz_edit_number_formats picfin;
        int dec;
        const char* text;
        std::int64_t asInt64;
        double asFloat;
        std::int64_t currencyRaw;
    } cases[] = {
        {"empty", ted_Integer, tfo_No, 0, "   ", 0, 0, 0},
        {"integer", ted_Integer, tfo_No, 0, "  42", 42, 42, 420000},
        {"grouped integer", ted_Int64, tfo_Get, 0, " 1 234 567", 1234567, 1234567, 12345670000},
        {"cut at the first blank", ted_Integer, tfo_No, 0, " 12 34", 12, 12, 120000},
        {"fixed cuts decimals", ted_Fixed, tfo_Say, 2, "12.349", 12, 12.34, 123400},
        {"fixed to integer rounds", ted_Fixed, tfo_Say, 2, "2.5", 3, 2.5, 25000},
        {"negative fixed rounds away", ted_Fixed, tfo_Say, 2, "-2.5", -3, -2.5, -25000},
        {"currency cuts decimals", ted_Currency, tfo_Say, 2, "12.349", 12, 12.34, 123400},
        {"currency to integer rounds", ted_Currency, tfo_Say, 4, "2.5", 3, 2.5, 25000},
        {"currency grouped", ted_Currency, tfo_Say, 2, "1 234.56", 1235, 1234.56, 12345600},
        {"float", ted_Float, tfo_No, 2, "1.5E+02", 150, 150, 1500000},
    };
    for (const Case& c : cases) {
        TTuz_edit_number edit;
        edit.SetFormatEx(c.tip, 12, c.picfin, c.dec);
        // The text is put in directly and not through a setter, so a row can hold what a user
        // might leave behind, such as more decimals than the format has.
        edit.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(edit.GetAsInt64(), c.asInt64) << c.name;
        EXPECT_DOUBLE_EQ(edit.GetAsFloat(), c.asFloat) << c.name;
        EXPECT_EQ(edit.GetAsCurrency().raw, c.currencyRaw) << c.name;
    }
}

// The length of the text decides whether it is read at all: a date-time needs all 16 characters
// and a time all 5, and anything shorter gives 0, the value for no date. Two-digit years are
// placed in a century: 24 becomes 2024 and 97 becomes 1997.
TEST_F(TuEd1, DatesReadByLength) {
    struct Case {
        TTuz_edit_number_tip tip;
        const char* text;
        TDateTime value;
    } cases[] = {
        {ted_Date, "05.03.2024", EncodeDate(2024, 3, 5)},
        {ted_Date, "05.03.24", EncodeDate(2024, 3, 5)},
        {ted_DateL, "05.03.97", EncodeDate(1997, 3, 5)},
        {ted_Date, "05.03", 0},  // too short
        {ted_DateTime, "05.03.2024 10:30", EncodeDate(2024, 3, 5) + EncodeTime(10, 30, 0, 0)},
        {ted_DateTime, "", 0},
        {ted_DateTime, "05.03.2024", 0},  // a date-time has 16 characters
        {ted_Time, "10:30", EncodeTime(10, 30, 0, 0)},
        {ted_Time, "10:3", 0},
    };
    for (const Case& c : cases) {
        TTuz_edit_number edit;
        edit.SetFormat(c.tip, 16, 0);
        edit.setText(QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(edit.GetAsDateTime(), c.value) << c.text;
    }
}

// A text that is no number raises an error from the getter and is not turned into 0, so the
// calling form has to be ready for it. The message names the control's class, which tells where
// the error came from.
TEST_F(TuEd1, TheReadersRaiseForTheFormThatReads) {
    TTuz_edit_number edit;
    edit.SetFormat(ted_Float, 10, 2);
    edit.setText(QStringLiteral("12a"));
    EXPECT_THROW(edit.GetAsFloat(), std::runtime_error);
    EXPECT_THROW(edit.GetAsCurrency(), std::runtime_error);
    edit.SetFormat(ted_Integer, 5, 0);
    edit.setText(QStringLiteral("1-2"));
    try {
        edit.GetAsInteger();
        // Reached only if the getter returns normally; without this line a missing exception would
        // let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("TTuz_edit_number."), std::string::npos) << e.what();
    }
}

// Two-digit years turn at 35: 34 is 2034 and 35 is 1935. A year of 999 also gets 1900 added and
// becomes 2899. Some incomplete dates quietly give 0, while a missing point or an empty day or
// month raises an error naming the part that is wrong.
TEST_F(TuEd1, StrToDate) {
    struct Case {
        const char* text;
        TDateTime value;
        const char* error;  // part of the message, or nullptr
    } cases[] = {
        {"05.03.34", EncodeDate(2034, 3, 5), nullptr},
        {"05.03.35", EncodeDate(1935, 3, 5), nullptr},
        {"05.03.2034", EncodeDate(2034, 3, 5), nullptr},
        {" 5.3.999 ", EncodeDate(2899, 3, 5), nullptr},
        {"05.03.2034 12:00", EncodeDate(2034, 3, 5), nullptr},  // the year ends at the first blank
        {".  .", 0, nullptr},
        {"1.2", 0, nullptr},
        {"00.03.2034", 0, nullptr},
        {"05-03-2034", 0, "tuz_StrToDate: неверна дата day"},
        {".05.03.2034", 0, "tuz_StrToDate: неверна дата day"},
        {"05.032034", 0, "tuz_StrToDate: неверна дата month"},
        {"05..2034", 0, "tuz_StrToDate: неверна дата month"},
        {"ab.03.2034", 0, "ab"},
        {"31.02.2034", 0, ""},  // the date encoder's error
    };
    for (const Case& c : cases) {
        // Rows without an expected error must return normally, and only their value is compared.
        if (!c.error) {
            EXPECT_DOUBLE_EQ(tuz_StrToDate(c.text), c.value) << c.text;
            continue;
        }
        try {
            tuz_StrToDate(c.text);
            ADD_FAILURE() << c.text << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

// The typed point is exchanged for the program's separator before the key is checked, so it causes
// no beep, and the amount reads back as 12.5, raw 125000.
TEST_F(TuEd1, APointTypedWhereTheSeparatorIsACommaEntersTheComma) {
    SetFormatDecimalSeparator(',');
    TTuz_edit_number* edit = ShowWithEdit();
    edit->SetFormatEx(ted_Currency, 10, tfo_Say, 2);
    Enter(edit);
    edit->selectAll();
    QTest::keyClicks(edit, "12.5");
    EXPECT_EQ(edit->Text().toStdString(), "12,5");
    EXPECT_EQ(edit->GetAsCurrency().raw, 125000);
    EXPECT_TRUE(sounds.empty());
}

// In a masked field the separator key does not insert anything but moves the cursor. The mask has
// 7 places and then the comma at position 7, so the cursor lands on 8, the first decimal. The 7
// typed there replaces the 5, and 12,50 becomes 12,70.
TEST_F(TuEd1, TheSeparatorMovesIntoTheDecimalPlacesOfTheMask) {
    SetFormatDecimalSeparator(',');
    TTuz_edit_number* edit = ShowWithEdit();
    edit->SetFormat(ted_Currency, 10, 2);
    edit->SetAsCurrency(Currency::FromRaw(125000));
    EXPECT_EQ(edit->EditMask(), "#######,##");
    EXPECT_EQ(edit->Text().toStdString(), "     12,50");
    Enter(edit);
    edit->setCursorPosition(0);
    QTest::keyClick(edit, '.');
    EXPECT_EQ(edit->cursorPosition(), 8);
    QTest::keyClick(edit, '7');
    EXPECT_EQ(edit->Text().toStdString(), "     12,70");
    EXPECT_EQ(edit->GetAsCurrency().raw, 127000);
}

// Each kind has its own set of keys: an integer takes digits and a minus, a float also the
// exponent and its sign, while fixed refuses "e" and currency refuses "+". The remaining keys of a
// row must still arrive, in their order.
TEST_F(TuEd1, WrongKeysAreDroppedWithABeep) {
    struct Case {
        TTuz_edit_number_tip tip;
        const char* keys;
        const char* shown;
        int beeps;
    } cases[] = {
        {ted_Integer, "-12x", "-12", 1},
        {ted_Float, "1e+5a", "1e+5", 1},
        {ted_Fixed, "1.5e", "1.5", 1},
        {ted_Currency, "+1", "1", 1},
    };
    for (const Case& c : cases) {
        // The recorder collects over the whole test, so beeps of the previous row must be removed
        // before counting.
        sounds.clear();
        TTuz_edit_number* edit = ShowWithEdit();
        edit->SetFormatEx(c.tip, 10, tfo_Say, 2);
        Enter(edit);
        // The format has already put a zero into the field; selecting it makes the first key
        // replace it.
        edit->selectAll();
        QTest::keyClicks(edit, c.keys);
        EXPECT_EQ(edit->Text().toStdString(), c.shown) << c.keys;
        EXPECT_EQ(static_cast<int>(sounds.size()), c.beeps) << c.keys;
        if (!sounds.empty()) {
            EXPECT_EQ(sounds.front(), kDefaultBeep);
        }
    }
}

// Follows one edit from focus to exit. On entry the grouping goes, so the user types a plain
// number; on leaving the text is read, shown again with grouping, padded to 12 positions, and the
// form is told once.
TEST_F(TuEd1, LeavingShowsTheValueAgainAndTellsTheForm) {
    TTuz_edit_number* edit = ShowWithEdit();
    edit->SetFormatEx(ted_Fixed, 10, tfo_Say, 2);
    edit->SetAsFloat(1234.5);
    // The spies start after the value has been set, so they count only what focus and typing
    // cause.
    QSignalSpy exits(edit, &TTuz_edit_number::OnChange_Exit);
    QSignalSpy changes(edit, &TTuz_edit_number::OnChange);
    Enter(edit);
    EXPECT_EQ(edit->Text().toStdString(), "1234.50");  // ungrouped while focused
    edit->selectAll();
    QTest::keyClicks(edit, "98765.4");
    EXPECT_TRUE(edit->Modified());
    // The exact number is left open, because every typed character can send a change.
    EXPECT_GT(changes.count(), 0);
    Leave();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(edit->Text().toStdString(), "   98 765.40");
    EXPECT_FALSE(edit->Modified());
    EXPECT_TRUE(sounds.empty());
}

// "1e" passes the key check, since each character is allowed in a float, and fails only when
// converted on leaving. The user's text then stays for correction, the form gets no exit signal,
// and the only sound is the beep on leaving.
TEST_F(TuEd1, LeavingWithABadTextKeepsItAndBeeps) {
    TTuz_edit_number* edit = ShowWithEdit();
    edit->SetFormat(ted_Float, 10, 2);
    QSignalSpy exits(edit, &TTuz_edit_number::OnChange_Exit);
    Enter(edit);
    edit->selectAll();
    QTest::keyClicks(edit, "1e");
    Leave();
    EXPECT_EQ(edit->Text().toStdString(), "1e");
    EXPECT_EQ(exits.count(), 0);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds.front(), kDefaultBeep);
    // The control does not remember an older valid value: reading it after the failed exit raises
    // an error.
    EXPECT_THROW(edit->GetAsFloat(), std::runtime_error);
}

// A started date-time without month, year and time counts as no value and not as an error: the
// field is blanked, reads as 0, and the form still gets its exit signal.
TEST_F(TuEd1, LeavingADateTimeWithOnlyTheDayEmptiesIt) {
    TTuz_edit_number* edit = ShowWithEdit();
    edit->SetFormat(ted_DateTime, 16, 0);
    EXPECT_DOUBLE_EQ(edit->GetAsDateTime(), 0);
    QSignalSpy exits(edit, &TTuz_edit_number::OnChange_Exit);
    Enter(edit);
    // Typing must begin at the day, the first two positions of the mask.
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, "05");
    EXPECT_TRUE(edit->Text().startsWith(QStringLiteral("05.")));
    Leave();
    EXPECT_EQ(edit->Text().toStdString(), "  .  .       :  ");
    EXPECT_DOUBLE_EQ(edit->GetAsDateTime(), 0);
    EXPECT_EQ(exits.count(), 1);
}

// Handlers set by the form take the place of the built-in ones. The key handler gets the key by
// reference and can exchange it: the "x" becomes a 7 before it is entered, so there is no beep.
TEST_F(TuEd1, AFormsOwnHandlersReplaceTheControls) {
    TTuz_edit_number* edit = ShowWithEdit();
    edit->SetFormatEx(ted_Integer, 5, tfo_Say, 0);
    int exits = 0;
    edit->SetOnExit([&] { ++exits; });
    edit->SetOnKeyPress([](QChar& key) {
        if (key == QLatin1Char('x')) key = QLatin1Char('7');
    });
    Enter(edit);
    edit->selectAll();
    QTest::keyClicks(edit, "1x");
    EXPECT_EQ(edit->Text().toStdString(), "17");
    EXPECT_TRUE(sounds.empty());
    Leave();
    EXPECT_EQ(exits, 1);
    // The built-in exit would have written the number again with padding; the bare "17" shows that
    // it was left out.
    EXPECT_EQ(edit->Text().toStdString(), "17");  // the control's exit did not run
}

// The properties are set by name, as a form description would do, and do not rebuild the mask one
// at a time. BuildMask then works from all four together: 12 less 4 decimals and the point leaves
// 7 places, which are grouped.
TEST_F(TuEd1, PublishedProperties) {
    TTuz_edit_number edit;
    edit.setProperty("t_tip", static_cast<int>(ted_Currency));
    edit.setProperty("t_len", 12);
    edit.setProperty("t_dec", 4);
    edit.setProperty("t_picfin", static_cast<int>(tfo_Get));
    EXPECT_EQ(edit.t_tip(), ted_Currency);
    EXPECT_EQ(edit.t_len(), 12);
    EXPECT_EQ(edit.t_dec(), 4);
    EXPECT_EQ(edit.t_picfin(), tfo_Get);
    EXPECT_EQ(edit.EditMask(), "");  // plain stored values until BuildMask
    edit.BuildMask();
    EXPECT_EQ(edit.EditMask(), "# ### ###.####");
}

// The size hint must follow the text and not the nominal width: grouping makes the first field
// longer than its 12, with 9 whole places, two blanks, the point and 2 decimals adding up to 14
// positions.
TEST_F(TuEd1, TheFieldIsWideEnoughForItsText) {
    struct Case {
        TTuz_edit_number_tip tip;
        int len;
        TTuz_edit_number_formats picfin;
        int dec;
    } cases[] = {{ted_Fixed, 12, tfo_Get, 2}, {ted_DateTime, 16, tfo_No, 0}, {ted_Integer, 9, tfo_No, 0}};
    for (const Case& c : cases) {
        TTuz_edit_number edit;
        edit.SetFormatEx(c.tip, c.len, c.picfin, c.dec);
        const int textWidth = edit.fontMetrics().horizontalAdvance(edit.Text());
        EXPECT_GT(edit.sizeHint().width(), textWidth + 8) << c.tip;
    }
}

}  // namespace
