/*
 * Checks a numeric edit from typing to value: which keys the width limit lets through, how the
 * text becomes digits and a number, and how a value is written back. The key test needs a shown,
 * active window so that simulated keys run through the edit's key handler, while the other tests
 * use edits that are never shown. The results depend on the global decimal separator, which the
 * fixture sets to a point and restores after the test.
 */
#include "ui/controls/EditNumber.h"

#include "foundation/FormatSettings.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Tu_ed1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>

namespace {

class EditNumber : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        savedDecimal_ = FormatDecimalSeparator();
        SetFormatDecimalSeparator('.');
    }
    void TearDown() override { SetFormatDecimalSeparator(savedDecimal_); }

    // A shown, active window holding an edit of width len whose key filter is EditNumberKeyCheck.
    TTuz_edit_number* ShowEdit(int len) {
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        auto* edit = new TTuz_edit_number(window_.get());
        edit->setObjectName(QStringLiteral("edNumber"));
        edit->set_t_len(len);
        // The handler refuses a key by clearing it through the reference, so the edit sees the
        // outcome of the check.
        edit->SetOnKeyPress([edit](QChar& key) { EditNumberKeyCheck(edit, key); });
        column->addWidget(edit);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // EXPECT is needed because ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        edit->setFocus(Qt::TabFocusReason);
        return edit;
    }

private:
    char savedDecimal_ = '.';
    // Owns the window and with it the edit; a pointer from ShowEdit is valid until the next
    // ShowEdit or the end of the fixture.
    std::unique_ptr<QWidget> window_;
};

// The width counts the digits after the leading zeros.
TEST_F(EditNumber, KeysThatWouldExceedTheWidthAreRefused) {
    TTuz_edit_number* edit = ShowEdit(5);
    // Three leading zeros do not count, so 4 of the 5 digits are used: the 5 still fits and the 6
    // after it does not.
    edit->setText(QStringLiteral("0001234"));
    edit->setCursorPosition(7);
    QTest::keyClick(edit, Qt::Key_5, Qt::NoModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("00012345"));
    QTest::keyClick(edit, Qt::Key_6, Qt::NoModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("00012345"));
    QTest::keyClick(edit, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("0001234"));
    // A selection that the key replaces makes room.
    edit->setSelection(3, 4);
    // The selected "1234" goes away with the key press, which leaves one counted digit.
    QTest::keyClick(edit, Qt::Key_9, Qt::NoModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("0009"));

    // A refused key comes back as a null QChar. Backspace, a null key and a blank pass even at
    // full width because they add no digit, and "  0000" has no counted digit yet.
    const struct {
        const char* before;
        QChar key;
        bool kept;
    } cases[] = {
        {"0001234", QLatin1Char('5'), true}, {"00012345", QLatin1Char('6'), false},
        {"12345", QLatin1Char('\b'), true},  {"12345", QChar(), true},
        {"  0000", QLatin1Char('0'), true},  {"99999", QLatin1Char(' '), true},
    };
    for (const auto& c : cases) {
        edit->setText(QString::fromUtf8(c.before));
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
        QChar key = c.key;
        EditNumberKeyCheck(edit, key);
        EXPECT_EQ(key, c.kept ? c.key : QChar()) << c.before;
    }
    // Another edit class is not checked.
    QLineEdit plain;
    plain.setText(QStringLiteral("123456789"));
    QChar key = QLatin1Char('1');
    EditNumberKeyCheck(&plain, key);
    EXPECT_EQ(key, QLatin1Char('1'));
    EditNumberKeyCheck(nullptr, key);
    EXPECT_EQ(key, QLatin1Char('1'));
}

// Blanks, including tabs and no-break spaces, are dropped, and both comma and point become the
// current decimal separator. Text that then is no number still comes back as digits: "1,2,3" gives
// "1.2.3" with the value 0.
TEST_F(EditNumber, ValuesReadWhateverBlanksAndSeparators) {
    const struct {
        const char* text;
        const char* digits;
        double value;
    } cases[] = {
        {"1 234,5", "1234.5", 1234.5},
        {"\t12\xC2\xA0"
         "000.25 ",
         "12000.25", 12000.25},
        {"-7", "-7", -7},
        {"", "", 0},
        {"1,2,3", "1.2.3", 0},
        {"abc", "abc", 0},
    };
    TTuz_edit_number edit;
    for (const auto& c : cases) {
        edit.setText(QString::fromUtf8(c.text));
        // The preset "x" shows that the output is overwritten even when the result is empty.
        std::string digits = "x";
        EditNumberDigits(&edit, digits);
        EXPECT_EQ(digits, c.digits) << c.text;
        EXPECT_EQ(EditNumberValue(&edit, false), c.value) << c.text;
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.text));  // no write-back asked
    }
    std::string digits = "x";
    EditNumberDigits(nullptr, digits);
    EXPECT_EQ(digits, "");
    EXPECT_EQ(EditNumberValue(nullptr, true), 0);

    // With a comma as separator the digits use the comma, yet the value must still be read as
    // 1234.5.
    SetFormatDecimalSeparator(',');
    edit.setText(QStringLiteral("1 234.5"));
    EditNumberDigits(&edit, digits);
    EXPECT_EQ(digits, "1234,5");
    EXPECT_EQ(EditNumberValue(&edit, false), 1234.5);
}

// Writing back shows the value in the edit's own form and clears its modified flag; a text
// that is no number stays as typed.
TEST_F(EditNumber, NormalizingWritesTheValueBack) {
    // Fixed with two decimals, no mask: the edit takes any text typed.
    const auto fixed = [](TTuz_edit_number& e) {
        e.set_t_tip(ted_Fixed);
        e.set_t_len(12);
        e.set_t_dec(2);
    };
    TTuz_edit_number edit;
    fixed(edit);
    edit.SetAsFloat(5);
    // The reference text comes from the edit itself, so the comparisons below do not depend on how
    // it pads or aligns the number.
    const QString five = edit.Text();
    ASSERT_TRUE(five.contains(QStringLiteral("5.00"))) << five.toStdString();

    TTuz_edit_number other;
    fixed(other);
    other.setText(QStringLiteral("5,0"));
    // Here setText counts as a change, unlike in QLineEdit's own modified flag; without this the
    // later check for a cleared flag would prove nothing.
    ASSERT_TRUE(other.Modified());
    NormalizeEditNumber(&other);
    EXPECT_EQ(other.Text(), five);
    EXPECT_FALSE(other.Modified());

    other.setText(QStringLiteral("x"));
    // Write-back is asked for, but with no number to write the text and the modified flag both
    // stay.
    EXPECT_EQ(EditNumberValue(&other, true), 0);
    EXPECT_EQ(other.text(), QStringLiteral("x"));
    EXPECT_TRUE(other.Modified());

    // Setting a value does not look at the old text, so it replaces the "x" that normalizing left
    // alone.
    SetEditNumberValue(&other, 5);
    EXPECT_EQ(other.Text(), five);
    EXPECT_FALSE(other.Modified());
    SetEditNumberValue(nullptr, 5);
}

}  // namespace
