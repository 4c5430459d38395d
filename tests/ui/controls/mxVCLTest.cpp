/*
 * Checks a set of free functions that work on Qt widgets: key filters, combo boxes filled with
 * periods or dates, finding and closing forms, docking, colours, scrolling and setting properties
 * by name. Most tests build their widgets locally, call one function and compare its return value
 * with the state it leaves behind, often from a table of cases. Functions that depend on a window
 * are tried before and after the widget is shown, and many are also given a null pointer. The
 * decimal separator lives outside the tests, so those that change it put it back.
 */
#include "ui/controls/mxVCL.h"

#include "foundation/FormatSettings.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/controls/ControlTestObjects.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace {

class MxVCL : public uitest::WidgetTest {};

// The assertion needs a void function, and when it fails it returns from this helper alone; the
// calling test goes on with the failure recorded.
void ShowAndWait(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// The function works out the text that a key would produce from the current text and selection. In
// "123" with "2" selected, '5' replaces the selection and gives "153", and a backspace removes it
// and gives "13".
TEST_F(MxVCL, TextAfterKeyPress) {
    struct Case {
        const char* text;
        int selStart;
        int selLength;  // 0: the cursor at selStart
        QChar key;
        const char* after;
    } cases[] = {
        {"123", 1, 1, QLatin1Char('5'), "153"},  {"123", 1, 1, QLatin1Char('\b'), "13"},
        {"123", 1, 0, QLatin1Char('\b'), "123"},  // backspace only removes the selection
        {"123", 3, 0, QLatin1Char('4'), "1234"}, {"123", 0, 3, QLatin1Char('9'), "9"},
        {"", 0, 0, QLatin1Char('7'), "7"},       {"цена", 4, 0, QChar(0x0430), "ценаа"},
    };
    QLineEdit edit;
    QComboBox combo;
    combo.setEditable(true);
    for (const Case& c : cases) {
        // The combo is examined through its own line edit, so both edits get the same state. The
        // text goes first because setting it resets the cursor and the selection.
        for (QLineEdit* line : {&edit, combo.lineEdit()}) {
            line->setText(QString::fromUtf8(c.text));
            if (c.selLength > 0)
                line->setSelection(c.selStart, c.selLength);
            else
                line->setCursorPosition(c.selStart);
        }
        EXPECT_EQ(TextAfterKeyPress(&edit, c.key), c.after) << c.text;
        EXPECT_EQ(TextAfterKeyPress(&combo, c.key), c.after) << c.text << " (combo)";
    }
    // A QPointer turns null when its object is deleted, so the function receives a null edit and
    // answers with an empty text.
    QPointer<QLineEdit> gone(new QLineEdit(QStringLiteral("123")));
    delete gone.data();
    EXPECT_EQ(TextAfterKeyPress(gone, QLatin1Char('1')), "");
}

// A filter changes the key in place: it lets it through, swaps it for another or sets it to a null
// QChar, which means the key is dropped. The float filter turns slash, dot, space and backslash
// into the current decimal separator.
TEST_F(MxVCL, KeyFilters) {
    const char savedDecimal = FormatDecimalSeparator();
    // A comma is set so that the expected results do not depend on the locale of the machine.
    SetFormatDecimalSeparator(',');
    struct Case {
        void (*filter)(QChar&);
        QChar key;
        QChar result;
    } cases[] = {
        {KeyPressDigitsOnly, QLatin1Char('7'), QLatin1Char('7')},
        {KeyPressDigitsOnly, QLatin1Char('\b'), QLatin1Char('\b')},
        {KeyPressDigitsOnly, QLatin1Char('a'), QChar()},
        {KeyPressDigitsOnly, QLatin1Char('-'), QChar()},
        {KeyPressFloatOnly, QLatin1Char('/'), QLatin1Char(',')},
        {KeyPressFloatOnly, QLatin1Char('.'), QLatin1Char(',')},
        {KeyPressFloatOnly, QLatin1Char(' '), QLatin1Char(',')},
        {KeyPressFloatOnly, QLatin1Char('\\'), QLatin1Char(',')},
        {KeyPressFloatOnly, QLatin1Char(','), QLatin1Char(',')},
        {KeyPressFloatOnly, QLatin1Char('5'), QLatin1Char('5')},
        {KeyPressFloatOnly, QLatin1Char('x'), QChar()},
    };
    for (const Case& c : cases) {
        QChar key = c.key;
        c.filter(key);
        EXPECT_EQ(key, c.result) << QString(c.key).toStdString();
    }
    SetFormatDecimalSeparator(savedDecimal);
}

// The key is kept if the text with the key added begins one of the items: "1" and '0' give "10",
// which begins "100". Otherwise it comes back as a null QChar.
TEST_F(MxVCL, ComboIncrementalSearch) {
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({QStringLiteral("100"), QStringLiteral("250"), QStringLiteral("Альфа")});
    struct Case {
        const char* text;
        QChar key;
        bool upper;
        QChar result;
    } cases[] = {
        {"1", QLatin1Char('0'), false, QLatin1Char('0')},
        {"1", QLatin1Char('5'), false, QChar()},   // "15" begins no item
        {"", QChar(0x0430), true, QChar(0x0410)},  // upper-cased, "А" begins "Альфа"
        {"", QLatin1Char('9'), false, QChar()},
    };
    for (const Case& c : cases) {
        // Setting the text leaves the cursor at its end, so the key counts as appended.
        combo.lineEdit()->setText(QString::fromUtf8(c.text));
        QChar key = c.key;
        ComboIncrementalSearch(&combo, key, c.upper, true);
        EXPECT_EQ(key, c.result) << c.text;
    }
    QChar letter = QLatin1Char('x');
    ComboKeyPressDigits(&combo, letter, false);
    EXPECT_EQ(letter, QChar());
    QChar digit = QLatin1Char('9');
    // The same '9' on the same empty text was dropped in the last case above, where the search was
    // on.
    ComboKeyPressDigits(&combo, digit, false);  // no search: every digit goes
    EXPECT_EQ(digit, QLatin1Char('9'));
}

// The periods are numbered 0 to 8, and 8, the whole period, is also the answer when there is no
// combo.
TEST_F(MxVCL, PeriodCombo) {
    EXPECT_EQ(ComboGetIndex(nullptr), 8);
    EXPECT_EQ(PeriodText(8), "весь период");
    QComboBox combo;
    FillPeriodCombo(&combo);
    ASSERT_EQ(combo.count(), 9);
    EXPECT_EQ(combo.maxVisibleItems(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(combo.itemData(i).toInt(), i);
        // The items carry just their number; the visible text is painted from it, so code that
        // reads itemText() gets nothing.
        EXPECT_TRUE(combo.itemText(i).isEmpty());
    }
    ComboSetIndex(&combo, 6);
    EXPECT_EQ(ComboGetIndex(&combo), 6);
    ComboSetIndex(nullptr, 3);  // nothing
    // Filling replaces the old items, so it can be repeated without doubling them.
    FillPeriodCombo(&combo);    // again: still nine
    EXPECT_EQ(combo.count(), 9);
}

// Each date is stored as a whole day number in the item data, behind a first item with the value
// 0. Two dates therefore make three items.
TEST_F(MxVCL, DateCombo) {
    QComboBox combo;
    const TDateTime day1 = EncodeDate(2024, 3, 4);
    const TDateTime day2 = EncodeDate(2024, 3, 5);
    FillDateCombo(&combo, {static_cast<int>(day1), static_cast<int>(day2)});
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemData(0).toInt(), 0);
    struct Case {
        TDateTime date;
        int index;
        TDateTime read;
    } cases[] = {
        {day2 + 0.75, 2, day2},  // the whole part counts
        {day1, 1, day1},
        {EncodeDate(2024, 3, 6), 0, Today()},  // not in the list: the blank item, which is today
        {-5.5, 0, Today()},
        {0, 0, Today()},
    };
    for (const Case& c : cases) {
        // Selecting drops the time of day: day2 + 0.75 finds the item for day2, and reading gives
        // day2 without the fraction. A date that is not listed falls back to item 0, which reads
        // as today.
        ComboSelectDate(&combo, c.date);
        EXPECT_EQ(combo.currentIndex(), c.index) << c.date;
        EXPECT_DOUBLE_EQ(ComboGetDate(&combo), c.read) << c.date;
    }
    EXPECT_DOUBLE_EQ(ComboGetDate(nullptr), Today());
}

TEST_F(MxVCL, ComboItemsAreDrawnGreyWhenDisabled) {
    QComboBox combo;
    FillPeriodCombo(&combo);
    // Paints one item on a white image and counts the pixels that are exactly black and exactly
    // mid-grey. Blended edge pixels of other shades are in neither count.
    const auto draw = [&] {
        QImage image(200, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter canvas(&image);
        canvas.setBrush(Qt::white);
        canvas.setPen(Qt::black);
        DrawPeriodComboItem(&combo, 1, QRect(0, 0, 200, 20), canvas);
        // Painting must be finished before the pixels are read from the image.
        canvas.end();
        int black = 0, grey = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (p == qRgb(0, 0, 0)) ++black;
                if (p == qRgb(128, 128, 128)) ++grey;
            }
        return std::pair(black, grey);
    };
    const auto [blackEnabled, greyEnabled] = draw();
    EXPECT_GT(blackEnabled, 0);
    EXPECT_GT(blackEnabled, greyEnabled);  // an antialiased edge may hit the grey
    combo.setEnabled(false);
    const auto [blackDisabled, greyDisabled] = draw();
    // Not one pure black pixel may remain, which shows that the pen set by the caller was not used
    // for the text.
    EXPECT_EQ(blackDisabled, 0);
    EXPECT_GT(greyDisabled, 0);
}

TEST_F(MxVCL, CombosShowTheirItemsWhenClosed) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* period = new QComboBox(&window);
    auto* dates = new QComboBox(&window);
    column->addWidget(period);
    column->addWidget(dates);
    FillPeriodCombo(period);
    // A closed combo normally shows its item text, which is empty here, so what appears has to
    // come from the number in the item data.
    ComboSetIndex(period, 7);
    FillDateCombo(dates, {static_cast<int>(EncodeDate(2024, 3, 5))});
    ComboSelectDate(dates, 0);
    ShowAndWait(window);
    // The closed combo is wide enough for its longest text and is drawn with it.
    EXPECT_GE(period->width(), TextWidthForFont("последнюю неделю", &period->font()));
    const QImage closed = period->grab().toImage();
    ComboSetIndex(period, 0);
    // The texts of both items are empty, so the pictures can differ only through what is painted.
    EXPECT_NE(period->grab().toImage(), closed);  // another text shows
}

// The search ignores case, and the combo then shows the item in its own spelling: "бета" selects
// "Бета". A miss clears both the selection and the edit text, so the earlier choice does not
// linger.
TEST_F(MxVCL, ComboSelectText) {
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({QStringLiteral("Альфа"), QStringLiteral("Бета")});
    EXPECT_TRUE(ComboSelectText(&combo, "бета"));
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Бета"));
    EXPECT_FALSE(ComboSelectText(&combo, "Гамма"));
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_TRUE(combo.currentText().isEmpty());
    EXPECT_FALSE(ComboSelectText(nullptr, "Бета"));
}

// The number in the edit is clamped to the range of the spin box, becomes its value and is
// returned: "25" gives 20 in the range 10 to 20. Blanks around the number are ignored.
TEST_F(MxVCL, BindEditUpDown) {
    struct Case {
        const char* text;
        int def;
        int result;
        int position;
    } cases[] = {
        {"abc", 5, 10, 10},  // no number: the default, clamped to the minimum
        {"15", 5, 15, 15},
        {"25", 5, 20, 20},
        {" 12 ", 5, 12, 12},
    };
    for (const Case& c : cases) {
        QLineEdit edit(QString::fromUtf8(c.text));
        QSpinBox updown;
        updown.setRange(10, 20);
        // No case expects 17, so a spin box that was left untouched would show up.
        updown.setValue(17);
        EXPECT_EQ(BindEditUpDown(&edit, &updown, c.def), c.result) << c.text;
        EXPECT_EQ(updown.value(), c.position) << c.text;
    }
    QSpinBox updown;
    // Without an edit there is nothing to parse, and the default comes back.
    EXPECT_EQ(BindEditUpDown(nullptr, &updown, 5), 5);
}

// The count covers forms that were open: notShown has the same class but is not counted, so the
// result is 2.
TEST_F(MxVCL, CloseFormsOfClassIgnoresCase) {
    TTestBaseForm first("A"), second("B"), notShown("C");
    TTestDerivedForm derived("D");
    ShowAndWait(first);
    ShowAndWait(second);
    ShowAndWait(derived);
    auto gone = std::make_unique<TTestBaseForm>("E");
    ShowAndWait(*gone);
    // The form is destroyed while it was open, so the search must not come upon a dangling
    // pointer.
    gone.reset();  // a form that went is skipped
    EXPECT_EQ(CloseFormsOfClass("ttestBASEform"), 2);
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(derived.isVisible());  // the class name is compared, not the ancestry
    EXPECT_EQ(CloseFormsOfClass("TTestDerivedForm"), 1);
    EXPECT_FALSE(derived.isVisible());
}

// Unlike closing by class name, this search accepts derived classes. The first form has no window
// and is passed over, so the answer is derived, created before base.
TEST_F(MxVCL, FindOpenFormAndCloseFormsExcept) {
    TTestBaseForm notShown("A");
    TTestDerivedForm derived("B");
    TTestBaseForm base("C");
    EXPECT_EQ(FindOpenForm(&TTestBaseForm::staticMetaObject), nullptr);  // none has a window
    ShowAndWait(derived);
    ShowAndWait(base);
    EXPECT_EQ(FindOpenForm<TTestBaseForm>(), &derived);  // creation order, derived classes too
    EXPECT_EQ(FindOpenForm<TTestDerivedForm>(), &derived);
    EXPECT_EQ(FindOpenForm(nullptr), nullptr);
    // The form in the list is spared and base is closed. The form that was never shown does not
    // add to the count.
    EXPECT_EQ(CloseFormsExcept({&derived}), 1);
    EXPECT_TRUE(derived.isVisible());
    EXPECT_FALSE(base.isVisible());
    // Closing just hid the form, which is a local object, so it can be shown again for the next
    // check.
    ShowAndWait(base);
    EXPECT_EQ(CloseFormsExceptClasses({&TTestDerivedForm::staticMetaObject}), 1);
    EXPECT_FALSE(base.isVisible());
}

// A form counts as alive while it has a native window, not while its object exists. One that was
// never shown is therefore reported as gone.
TEST_F(MxVCL, FormsAreAliveWhileTheirWindowIs) {
    auto form = std::make_unique<TTestMessageForm>("M");
    EXPECT_FALSE(WinControlAlive(form.get()));  // never shown
    EXPECT_TRUE(FormIsGone(form.get()));
    // The answer is 1 because there is no window yet; a form that could be restored gives 0, as
    // the docking test shows.
    EXPECT_EQ(ShowFormNormal(form.get()), 1);
    ShowAndWait(*form);
    EXPECT_TRUE(WinControlAlive(form.get()));
    const WindowHandle handle = FormHandle(form.get());
    EXPECT_NE(handle, 0);
    EXPECT_EQ(FormOfHandle(handle), form.get());
    // The object lives on without its window, which is enough for it to count as dead.
    form->DestroyHandle();  // the message side went
    EXPECT_FALSE(WinControlAlive(form.get()));
    QPointer<QWidget> kept(form.get());
    form.reset();
    EXPECT_TRUE(FormIsGone(kept));
    // The handle was copied as a plain value, so it can still be looked up after the form is
    // deleted; it must no longer lead to one.
    EXPECT_EQ(FormOfHandle(handle), nullptr);
    EXPECT_FALSE(WinControlAlive(nullptr));
}

// The search climbs from the docked form through the plain widget between them up to the host. A
// form at the top has no host, and neither has a null pointer.
TEST_F(MxVCL, DockedFormsShowTheirOutermostHost) {
    TTestBaseForm host("H");
    auto* middle = new QWidget(&host);
    auto* docked = new TTestBaseForm("D");
    docked->setParent(middle);
    // Setting a parent hides a widget in Qt, so the form has to be shown again. The host now owns
    // it through the middle widget.
    docked->show();
    EXPECT_EQ(DockHostForm(docked), &host);
    EXPECT_EQ(DockHostForm(&host), nullptr);
    EXPECT_EQ(DockHostForm(nullptr), nullptr);
    host.showMinimized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host) || host.isVisible());
    // Restoring the docked form acts on its host: the minimized window comes back, and 0 reports
    // success.
    EXPECT_EQ(ShowFormNormal(docked), 0);
    EXPECT_FALSE(host.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(host.isVisible());
}

TEST_F(MxVCL, FloatControlInPlaceFloatsADockedControl) {
    QWidget host;
    host.resize(300, 200);
    auto* panel = new QWidget(&host);
    panel->setGeometry(20, 40, 100, 50);
    ShowAndWait(host);
    // Taken before the panel floats, as the position inside the host is lost afterwards.
    const QPoint at = panel->mapToGlobal(QPoint(0, 0));
    FloatControlInPlace(panel);
    EXPECT_TRUE(panel->isWindow());
    EXPECT_EQ(panel->height(), 62);
    // The window grows by 12 and its top moves up by 12, so the lower edge stays where it was: 62
    // - 12 is the old height of 50.
    EXPECT_EQ(panel->geometry().top(), at.y() - 12);
    // A child removes itself from its parent when it is deleted, so this is right whether or not
    // the host still owns the panel.
    delete panel;
}

TEST_F(MxVCL, EnableAndFocusAndRefresh) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* label = new QLabel(QStringLiteral("x"), &window);
    column->addWidget(edit);
    column->addWidget(label);
    edit->setEnabled(false);
    // The result 1 means the control could not be given the focus, as happens here without a
    // window and below with a null pointer; 0 means it worked.
    EXPECT_EQ(EnableAndFocus(edit, true), 1);  // no window yet
    ShowAndWait(window);
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(EnableAndFocus(edit, true), 0);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(EnableAndFocus(nullptr, false), 1);
    // The three are the window itself, the edit and the label; the layout is not a widget.
    EXPECT_EQ(RefreshAllControls(&window), 3);
    EXPECT_EQ(RefreshAllControls(nullptr), 0);
}

// One action belongs to the form and one to a child widget, so the walk has to go below the first
// level. The plain QAction has no counter and must not disturb it.
TEST_F(MxVCL, UpdateAllActionsRunsEveryUpdate) {
    QWidget form;
    auto* child = new QWidget(&form);
    auto* a = new TTestUpdateAction(&form);
    auto* b = new TTestUpdateAction(child);
    auto* plain = new QAction(&form);
    (void)plain;
    UpdateAllActions(&form);
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 1);
}

// Two separate questions are asked of a colour. System colours such as clBtnFace count as set but
// not as present, ordinary colours as both, and 0, -1 and clNone as neither.
TEST_F(MxVCL, ColorIsSetAndSystemColours) {
    struct Case {
        TColor color;
        bool set;
        bool present;
    } cases[] = {
        {0, false, false},           {clNone, false, false},   {-1, false, false},  {clBtnFace, true, false},
        {clWindowText, true, false}, {clDefault, true, false}, {clRed, true, true}, {0xFFFFFF, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorIsSet(c.color), c.set) << c.color;
        EXPECT_EQ(ColorIsPresent(c.color), c.present) << c.color;
    }
    // Each role gets a different colour, so a constant resolved through the wrong role would be
    // noticed. Note that clWindowText takes the Text role.
    QPalette palette;
    palette.setColor(QPalette::Light, QColor(1, 2, 3));
    palette.setColor(QPalette::Dark, QColor(4, 5, 6));
    palette.setColor(QPalette::Text, QColor(7, 8, 9));
    palette.setColor(QPalette::Button, QColor(10, 11, 12));
    EXPECT_EQ(ResolveColor(clBtnHighlight, palette), QColor(1, 2, 3));
    EXPECT_EQ(ResolveColor(clBtnShadow, palette), QColor(4, 5, 6));
    EXPECT_EQ(ResolveColor(clWindowText, palette), QColor(7, 8, 9));
    EXPECT_EQ(ResolveColor(clBtnFace, palette), QColor(10, 11, 12));
    // An ordinary colour does not depend on the palette, and clNone gives an invalid QColor.
    EXPECT_EQ(ResolveColor(clRed, palette), QColor(255, 0, 0));
    EXPECT_FALSE(ResolveColor(clNone, palette).isValid());
    EXPECT_FALSE(ColorToQColor(clBtnFace).isValid());  // the grids leave system colours to the view
}

TEST_F(MxVCL, SetBarsColorDescendsOnlyIntoBars) {
    QWidget form;
    auto* panel = new QFrame(&form);
    auto* inner = new QToolBar(panel);
    auto* named = new TTestPanel(&form);
    auto* status = new QStatusBar(&form);
    auto* box = new QGroupBox(&form);
    auto* hidden = new QToolBar(box);  // under a group box: not reached
    (void)inner;
    // The fourth is the tool bar inside the panel, besides the three widgets checked below. The
    // group box is not counted, and the walk stops there.
    EXPECT_EQ(SetBarsColor(&form, clWhite, true), 4);
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(named->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(status->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_NE(hidden->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(SetBarsColor(nullptr, clWhite, false), 0);
}

TEST_F(MxVCL, StatusPanelsScrollBoxesAndGroups) {
    QStatusBar bar;
    auto* p0 = new QLabel(&bar);
    auto* p1 = new QLabel(&bar);
    bar.addWidget(p0);
    bar.addWidget(p1);
    SetStatusPanelText(&bar, 1, "Conn", true);
    EXPECT_EQ(p1->text(), QStringLiteral("Conn"));
    // The panels are numbered from 0, so with two labels index 2 is out of range and the call does
    // nothing.
    SetStatusPanelText(&bar, 2, "x", true);  // no such panel
    SetStatusPanelText(nullptr, 0, "x", true);
    EXPECT_EQ(p0->text(), QString());

    QWidget form;
    auto* holder = new QWidget(&form);
    auto* box = new QScrollArea(holder);
    auto* content = new QWidget;
    content->resize(100, 2000);
    // The scroll area takes ownership of the content and moves it under its viewport, so the
    // search upwards from the label has to pass several parents.
    box->setWidget(content);
    auto* deep = new QLabel(content);
    EXPECT_EQ(FindChildScrollBox(&form), box);
    EXPECT_EQ(FindParentScrollBox(deep), box);
    EXPECT_EQ(FindParentScrollBox(&form), nullptr);
    box->resize(100, 100);
    form.resize(200, 200);
    ShowAndWait(form);
    QScrollBar* vertical = box->verticalScrollBar();
    // A known step makes the result exact. The content is 2000 high in a much lower box, so the
    // bar does not hit its end.
    vertical->setSingleStep(7);
    ScrollBoxScroll(box, false, 3);
    // Three steps of 7 downwards make 21.
    EXPECT_EQ(vertical->value(), 21);
    ScrollBoxScroll(box, true, 0);
    // A count of 0 still scrolls one step, here upwards: 21 - 7 is 14.
    EXPECT_EQ(vertical->value(), 14);

    QGroupBox group;
    auto* b1 = new QPushButton(&group);
    auto* b2 = new QLineEdit(&group);
    EnableGroupControls(&group, false);
    EXPECT_FALSE(b1->isEnabled());
    EXPECT_FALSE(b2->isEnabled());
    EnableGroupControls(&group, true);
    EXPECT_TRUE(b1->isEnabled());
}

// The type of the value decides, not just whether it could be converted: an integer property takes
// 42 but refuses the same number as 64-bit or as text. The result is the number of objects that
// were changed.
TEST_F(MxVCL, SetObjectsPropKinds) {
    struct Case {
        const char* name;
        const char* property;
        Variant value;
        int count;  // of two controls
    } cases[] = {
        {"integer from an integer", "Width", Variant(42), 2},
        {"integer from a small integer", "Width", Variant::FromSmallInt(-3), 2},
        {"integer refuses a 64-bit value", "Width", Variant(42LL), 0},
        {"integer refuses a text", "Width", Variant("42"), 0},
        {"string from a string", "Hint", Variant("подсказка"), 2},
        {"bytes from a wide string", "Raw", Variant::FromWideString("abc"), 2},
        {"string refuses a number", "Hint", Variant(1), 0},
        {"boolean from a number", "Visible", Variant(2), 2},
        {"boolean from a text", "Visible", Variant("x"), 2},
        {"boolean from a Boolean", "Visible", Variant(true), 2},
        {"enumeration by its value's name", "Align", Variant(3), 2},
        {"enumeration without that value", "Align", Variant(9), 0},
        {"float from an integer", "Ratio", Variant(2), 2},
        {"float from a float", "Ratio", Variant(0.25), 2},
        {"float refuses a text", "Ratio", Variant("0.25"), 0},
        {"wide text from a wide string", "Caption", Variant::FromWideString("Цена"), 2},
        {"wide text refuses an 8-bit string", "Caption", Variant("Цена"), 0},
        {"missing property", "Missing", Variant(1), 0},
    };
    for (const Case& c : cases) {
        TPropKindsControl a, b;
        QObject plain;
        // The plain object between the two controls has none of these properties. It is passed
        // over without being counted and does not end the walk.
        EXPECT_EQ(SetObjectsProp({&a, &plain, &b}, c.property, c.value), c.count) << c.name;
        if (c.count == 2) {
            // This shows that both controls got the same value; the values themselves are checked
            // on one control below.
            EXPECT_EQ(a.property(c.property), b.property(c.property)) << c.name;
        }
    }
    TPropKindsControl set;
    SetObjectsProp({&set}, "Align", Variant(3));
    EXPECT_EQ(set.align, TPropKindsControl::alClient);
    SetObjectsProp({&set}, "Visible", Variant(""));
    EXPECT_FALSE(set.visible);
    SetObjectsProp({&set}, "Hint", Variant("подсказка"));
    EXPECT_EQ(set.hint, "подсказка");
    SetObjectsProp({&set}, "Ratio", Variant(2));
    EXPECT_DOUBLE_EQ(set.ratio, 2);
    // An error ends the walk: the second control has no enumeration value 3.
    TPropKindsControl first, third;
    TOtherAlignControl second;
    // The first control is set and counted, the second fails, and the third keeps its old value.
    // What was already set is not undone.
    EXPECT_EQ(SetObjectsProp({&first, &second, &third}, "Align", Variant(3)), 1);
    EXPECT_EQ(first.align, TPropKindsControl::alClient);
    EXPECT_EQ(third.align, TPropKindsControl::alNone);
}

// The same call serves objects with a published property of their own and ordinary Qt widgets. A
// caption ends up in text() for buttons and labels and in title() for a group box.
TEST_F(MxVCL, EnabledAndCaptionProps) {
    TPropKindsControl published;
    QPushButton button;
    QGroupBox group;
    QLabel label;
    SetEnabledProp({&published, &button}, true);
    EXPECT_TRUE(published.enabled);
    // A null entry in the list is allowed.
    SetEnabledProp({&published, &button, nullptr}, false);
    EXPECT_FALSE(published.enabled);
    EXPECT_FALSE(button.isEnabled());
    SetCaptionProp({&published, &button, &group, &label}, "Выход");
    EXPECT_EQ(published.caption, QStringLiteral("Выход"));
    EXPECT_EQ(button.text(), QStringLiteral("Выход"));
    EXPECT_EQ(group.title(), QStringLiteral("Выход"));
    EXPECT_EQ(label.text(), QStringLiteral("Выход"));
}

TEST_F(MxVCL, KeyPressHandlersChangeOrDropKeys) {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(edit);
    ShowAndWait(window);
    // The filter runs as each key arrives, so it uses the separator that is set two lines further
    // down.
    SetKeyPressHandler(edit, KeyPressFloatOnly);
    const char saved = FormatDecimalSeparator();
    SetFormatDecimalSeparator('.');
    // '1' passes, 'a' is dropped, the slash becomes a dot and '5' passes, which leaves "1.5".
    QTest::keyClicks(edit, "1a/5");
    EXPECT_EQ(edit->text(), QStringLiteral("1.5"));
    // An empty handler takes the filter off, and letters reach the edit again.
    SetKeyPressHandler(edit, {});
    QTest::keyClicks(edit, "a");
    EXPECT_EQ(edit->text(), QStringLiteral("1.5a"));
    SetFormatDecimalSeparator(saved);
}

TEST_F(MxVCL, TextWidthForFontAndAnimation) {
    const QFont font = QApplication::font();
    // An empty text and a missing font both measure 0, so callers need no check of their own.
    EXPECT_EQ(TextWidthForFont("", &font), 0);
    EXPECT_EQ(TextWidthForFont("текст", nullptr), 0);
    EXPECT_GT(TextWidthForFont("текст текст", &font), TextWidthForFont("текст", &font));
    QWidget window;
    // The window has not been shown, and the call must return 0 for it.
    EXPECT_EQ(AnimateWindowSafe(&window, 1000, 0x90000), 0);
}

}  // namespace
