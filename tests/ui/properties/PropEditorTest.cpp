/*
 * Drives a live property grid with simulated keys, clicks and drags, and checks the row, panel,
 * text and filter expression that result. A test loads a textual property list through Show, acts
 * through Key, Type, Click or QTest, and then reads the editor's state. The in-place panel is
 * placed by posted messages, so results are read after Settle has pumped them. The decimal
 * separator and the message hook live outside the editor, so the fixture restores both after each
 * test.
 */
#include "ui/properties/mxPropEditor.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <memory>

#include "foundation/FormatSettings.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace std::chrono_literals;

class PropEditor : public ::testing::Test {
protected:
    // Sets ',' before the editor exists, so that a test can tell the separator chosen by the
    // editor from the one that was there before it.
    void SetUp() override {
        if (!uitest::WidgetApp()) GTEST_SKIP() << "a core application without widgets runs";
        savedSeparator_ = FormatDecimalSeparator();
        SetFormatDecimalSeparator(',');
        editor_ = std::make_unique<TmxPropEditor>();
    }
    void TearDown() override {
        // The hook goes first because a test's hook may hold references to locals of the finished
        // test body. The separator is restored after the editor is gone, so the saved value is the
        // last one written.
        SetApplicationMessageHook({});
        editor_.reset();
        SetFormatDecimalSeparator(savedSeparator_);
    }

    // Loads the list and shows the grid with `visible` whole rows.
    void Show(const std::string& text, int visible = 10) {
        editor_->List().LoadFromText(text, true);
        // The height is computed from whole rows because paging depends on the number of visible
        // rows. A half-visible row would shift the PageUp and PageDown targets.
        editor_->resize(300, visible * (editor_->RowHeight + editor_->GridLineWidth()) + 2);
        editor_->show();
        editor_->RefreshRows(true);
        Settle();
    }
    // Delivers the posted placements.
    static void Settle() {
        // Several rounds, so that a message posted while another is being handled can be delivered
        // before the checks.
        for (int i = 0; i < 3; ++i) ProcessMessages();
    }
    TPropEdit* Edit() const { return editor_->Edit(); }
    // Keys go to the in-place edit and not to the grid, so row movement is tested on the path a
    // typing user takes.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(Edit(), static_cast<Qt::Key>(key), mods);
        Settle();
    }
    // Typed characters of any script, one key press each (QTest types only ASCII).
    void Type(const QString& text) {
        for (const QChar c : text) {
            // The key code is the upper-case character, which for Latin letters equals Qt's key
            // constant; the character itself travels in the event's text, with its case kept.
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(Edit(), &press);
        }
        Settle();
    }
    QPoint CellCentre(int col, int row) const { return editor_->Grid()->CellRect(col, row).center(); }
    void Click(int col, int row) {
        // Mouse events of a scroll area arrive at its viewport, and CellRect is in viewport
        // coordinates too, so the cell centre needs no mapping.
        QTest::mouseClick(editor_->Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(col, row));
        Settle();
    }

    std::unique_ptr<TmxPropEditor> editor_;
    // The default counts when SetUp skips: gtest still calls TearDown then, which writes this
    // value back.
    char savedSeparator_ = '.';
};

// Row i has the value i, for example "Строка 7; N7; pkInteger; 7", so the text in the edit alone
// tells which row is being edited.
std::string IntegerRows(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "Строка " + std::to_string(i) + "; N" + std::to_string(i) + "; pkInteger; " + std::to_string(i) + "\n";
    return text;
}

TEST_F(PropEditor, TheKeyTableMovesBetweenRows) {
    Show(IntegerRows(30), 10);
    ASSERT_EQ(editor_->Grid()->VisibleRowCount(), 10);
    // A page is the ten visible rows: PageDown goes from 0 to 10, and from 25 it would reach 35
    // but stops at the last row, 29. PageUp from 3 stops at 0. Home without Ctrl leaves the row
    // alone, and so does Alt+Down, the key that opens a value list on kinds that have one.
    const struct {
        int from;
        int key;
        Qt::KeyboardModifiers mods;
        int to;
    } cases[] = {
        {0, Qt::Key_Down, Qt::NoModifier, 1},      {0, Qt::Key_Up, Qt::NoModifier, 0},
        {29, Qt::Key_Down, Qt::NoModifier, 29},    {29, Qt::Key_Up, Qt::NoModifier, 28},
        {0, Qt::Key_PageDown, Qt::NoModifier, 10}, {15, Qt::Key_PageUp, Qt::NoModifier, 5},
        {3, Qt::Key_PageUp, Qt::NoModifier, 0},    {25, Qt::Key_PageDown, Qt::NoModifier, 29},
        {7, Qt::Key_End, Qt::ControlModifier, 29}, {20, Qt::Key_Home, Qt::ControlModifier, 0},
        {5, Qt::Key_Home, Qt::NoModifier, 5},      {5, Qt::Key_Down, Qt::AltModifier, 5},
    };
    for (const auto& c : cases) {
        editor_->SelectRow(c.from);
        // The edit must be over the starting row before the key is sent to it.
        Settle();
        Key(c.key, c.mods);
        EXPECT_EQ(editor_->CurrentRow, c.to) << c.from << " " << c.key;
        EXPECT_EQ(editor_->Current, editor_->List().Items(c.to));
        // The panel sits over the value cell of the current row, which is in view.
        EXPECT_EQ(editor_->Panel()->geometry().topLeft(),
                  editor_->Grid()->viewport()->mapTo(editor_.get(), editor_->Grid()->CellRect(1, c.to).topLeft()));
        EXPECT_EQ(Edit()->text().toStdString(), std::to_string(c.to));
    }
}

TEST_F(PropEditor, AnEmptyListShowsNoPanel) {
    // SetUp wrote ',', so a '.' here was set while the editor was being created.
    EXPECT_EQ(FormatDecimalSeparator(), '.');  // the grid's numbers are typed with '.'
    Show("");
    EXPECT_TRUE(editor_->Panel()->isHidden());
    // With no current row these calls must do nothing, and GoToRow(3) must not leave an index
    // without an item behind; -1 means no row.
    editor_->Commit();
    editor_->Revert();
    editor_->GoToRow(3);
    EXPECT_EQ(editor_->CurrentRow, -1);
    // Starts non-empty to prove that the builder replaces the string rather than appending to it
    // or leaving it.
    std::string expression = "x";
    editor_->BuildExpression(expression);
    EXPECT_EQ(expression, "");
}

TEST_F(PropEditor, NumberKindsFilterTypedCharacters) {
    // The filter looks at single characters, not at the number as a whole: "-12a+" loses only the
    // letter and keeps the stray sign. For doubles a comma turns into '.', but a second separator
    // is dropped, so "1.5,2" gives "1.52". String kinds take everything typed here.
    const struct {
        const char* kind;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"pkInteger", "1.5", "15"},    {"pkIntegerField", "-12a+", "-12+"}, {"pkDouble", "1,5", "1.5"},
        {"pkDouble", "1.5,2", "1.52"}, {"pkDoubleField", "2e3x", "2e3"},    {"pkString", "1,5x", "1,5x"},
    };
    for (const auto& c : cases) {
        Show(std::string("Число; N; ") + c.kind + "; ");
        // Removes whatever text the load produced, so that the result consists of the typed
        // characters alone.
        Edit()->clear();
        QTest::keyClicks(Edit(), c.typed);
        EXPECT_EQ(Edit()->text().toStdString(), c.shown) << c.kind << " " << c.typed;
        // No Enter and no row change came before this: the property's Text follows the edit while
        // the user types, which is not yet an accepted value.
        EXPECT_EQ(editor_->Current->Text, c.shown);
    }
}

TEST_F(PropEditor, BooleanDoubleClicksTakeTheNextValue) {
    Show("Флаг; F; pkBoolean; true");
    // Starting from true, the third step shows that the values wrap round. The property is checked
    // as well as the edit, because a double click must store the value at once.
    for (const char* expected : {"false", "true", "false"}) {
        QTest::mouseDClick(Edit(), Qt::LeftButton);
        Settle();
        EXPECT_EQ(Edit()->text().toStdString(), expected);
        EXPECT_EQ(editor_->Current->GetAsString(), expected);
    }
}

TEST_F(PropEditor, RejectedTextIsRevertedOnEnterAndOnARowChange) {
    // Enter and a row change both try to accept the text. Refused text falls back to the stored
    // value; the last case shows that valid text is kept on the same path. "TRUE" and "255" are
    // refused because a boolean needs the exact lower-case word and a colour needs a name or a '$'
    // number.
    const struct {
        const char* list;
        const char* typed;
        int key;
        const char* kept;
    } cases[] = {
        {"Д; D; pkDate; 09.08.2019\nК; N; pkInteger; 1", "abc", Qt::Key_Return, "09.08.2019"},
        {"Д; D; pkDate; 09.08.2019\nК; N; pkInteger; 1", "abc", Qt::Key_Down, "09.08.2019"},
        {"Ф; F; pkBoolean; true\nК; N; pkInteger; 1", "TRUE", Qt::Key_Return, "true"},
        {"Ц; C; pkColor; clRed\nК; N; pkInteger; 1", "255", Qt::Key_Down, "clRed"},
        {"Д; D; pkDate; 09.08.2019\nК; N; pkInteger; 1", "10.08.2019", Qt::Key_Down, "10.08.2019"},
    };
    for (const auto& c : cases) {
        Show(c.list);
        Edit()->setText(c.typed);
        Key(c.key);
        // Taken by index, since after Key_Down the current property is already the second one.
        TmxBaseProp& prop = *editor_->List().Items(0);
        EXPECT_EQ(prop.GetAsString(), c.kept) << c.typed;
        EXPECT_EQ(prop.Text, c.kept) << c.typed;
        // After Key_Down the edit shows the next row, so its text says something about the first
        // property only after Enter.
        if (c.key == Qt::Key_Return) {
            EXPECT_EQ(Edit()->text().toStdString(), c.kept);
        }
    }
}

TEST_F(PropEditor, TheExcludedColumnTogglesOnlyInThreeColumns) {
    for (const bool three : {true, false}) {
        // Reloaded on each pass, so the exclusion set in the three-column pass does not reach the
        // two-column one.
        Show("Имя; NAME; pkString; ab\nКол; QTY; pkInteger; 5");
        editor_->SetGrid3C(three);
        Settle();
        ASSERT_EQ(editor_->Grid()->ColCount(), three ? 3 : 2);
        std::vector<QObject*> senders;
        editor_->OnChange = [&senders](QObject* sender) { senders.push_back(sender); };
        std::vector<std::pair<TmxBaseProp*, int>> clicks;
        editor_->OnCellClick = [&clicks](TmxPropEditor&, TmxBaseProp* prop, int col, int) {
            clicks.emplace_back(prop, col);
        };
        // The click reports to OnCellClick and selects the row in both layouts. Only with three
        // columns does column 0 also flip Excluded, which fires OnChange with the grid as sender
        // and takes QTY out of the expression.
        Click(0, 1);
        EXPECT_EQ(clicks, (std::vector<std::pair<TmxBaseProp*, int>>{{editor_->List().Items(1), 0}}));
        EXPECT_EQ(editor_->List().Items(1)->Excluded, three);
        EXPECT_EQ(senders, three ? std::vector<QObject*>{editor_->Grid()} : std::vector<QObject*>{});
        EXPECT_EQ(editor_->CurrentRow, 1);
        std::string expression;
        editor_->BuildExpression(expression);
        EXPECT_EQ(expression, three ? "([NAME] LIKE '%ab%')" : "([NAME] LIKE '%ab%') AND ([QTY] = 5)");
        editor_->SetGrid3C(false);
        // Both handlers refer to vectors local to this pass, while the editor lives on into the
        // next one.
        editor_->OnChange = nullptr;
        editor_->OnCellClick = nullptr;
    }
}

TEST_F(PropEditor, ABurstOfRepaintsGivesOnePlacement) {
    Show(IntegerRows(5));
    int placements = 0;
    const WindowHandle handle = editor_->Handle();
    // Installed after Show has settled, so placements from the first display are not counted.
    // Returning false leaves the message to its usual handling, on which the width check below
    // relies.
    SetApplicationMessageHook([&](WindowHandle target, MessageId msg, WParam, LParam) {
        if (target == handle && msg == WM_APP_PROPEDIT_PLACE) ++placements;
        return false;
    });
    editor_->resize(editor_->width() + 40, editor_->height());  // the value cell widens
    // repaint() paints at once, so twenty paints find the panel stale before any message is
    // delivered. A request already waiting must keep further ones from being posted.
    for (int i = 0; i < 20; ++i) editor_->Grid()->viewport()->repaint();
    Settle();
    EXPECT_EQ(placements, 1);
    EXPECT_EQ(editor_->Panel()->width(), editor_->Grid()->ColWidths(1));
    EXPECT_FALSE(editor_->PlacementStale());
}

TEST_F(PropEditor, ColWidthFollowsADividerDrag) {
    Show(IntegerRows(3));
    QWidget* viewport = editor_->Grid()->viewport();
    const int start = editor_->Grid()->ColWidths(0);
    const int y = viewport->height() - 2;  // below the last row: dividers are grabbed anywhere
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(start, y));
    // Built by hand so that the event states the left button as held; a move itself has no button
    // of its own.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + 30, y), viewport->mapToGlobal(QPointF(start + 30, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(start + 30, y));
    Settle();
    EXPECT_EQ(editor_->ColWidth(), start + 30);
    EXPECT_EQ(editor_->Grid()->ColWidths(0), start + 30);
    // The second column takes what is left. With a viewport of 300, a first column of 130 and
    // lines of 1, it would get 300 - 130 - 2 = 168.
    EXPECT_EQ(editor_->Grid()->ColWidths(1), viewport->width() - (start + 30) - 2 * editor_->GridLineWidth());
}

TEST_F(PropEditor, TheValueListTakesKeysAndItsSearchStartsAfterAPause) {
    // Time stands still unless Advance is called, so the speed of the machine cannot split or join
    // a search.
    ManualClock clock;
    Show("Группа; G; pkCombo; Все; Все=0; Зерно=1; Зима=2; Жито=3");
    Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor_->PopupOpen);
    EXPECT_TRUE(editor_->Popup()->isVisible());
    EXPECT_EQ(editor_->Popup()->currentItem()->text(), "Все");
    Key(Qt::Key_Down);
    EXPECT_EQ(editor_->Popup()->currentItem()->text(), "Зерно");
    // The two letters form one search: "З" alone also fits the current "Зерно", and the added "и"
    // moves on to "Зима".
    Type("Зи");
    EXPECT_EQ(editor_->Popup()->currentItem()->text(), "Зима");
    Type("Ж");  // "ЗиЖ" begins no item
    EXPECT_EQ(editor_->Popup()->currentItem()->text(), "Зима");
    // After this pause the next letter starts a new search. Without it "Ж" would again be added to
    // the old text and find nothing.
    clock.Advance(2001ms);
    Type("Ж");
    EXPECT_EQ(editor_->Popup()->currentItem()->text(), "Жито");
    Key(Qt::Key_Escape);
    EXPECT_FALSE(editor_->PopupOpen);
    EXPECT_EQ(Edit()->text(), "Все");  // Esc takes nothing
    Key(Qt::Key_Down, Qt::AltModifier);
    Key(Qt::Key_End);  // Home and End go to the open list
    Key(Qt::Key_Return);
    EXPECT_FALSE(editor_->PopupOpen);
    EXPECT_EQ(Edit()->text(), "Жито");
    std::string expression;
    editor_->BuildExpression(expression);
    // The condition uses the value mapped to the chosen name, "Жито=3", and not the text shown in
    // the edit.
    EXPECT_EQ(expression, "([G] = '3')");
}

TEST_F(PropEditor, ButtonsAndGlyphsByKind) {
    // A pkStringField has a button only when its line carries a select text, as in the last case;
    // without one there is nothing to choose from.
    const struct {
        const char* line;
        const char* glyph;
    } cases[] = {
        {"a; b; pkColor; clRed", "TRIANGLE"}, {"a; b; pkFile; x", "3DOTS"},
        {"a; b; pkDate; 0", "3DOTS"},         {"a; b; pkInteger; 1", ""},
        {"a; b; pkStringField; v", ""},       {"a; b; pkStringField; v; i; select 1", "3DOTS"},
    };
    for (const auto& c : cases) {
        Show(c.line);
        EXPECT_EQ(editor_->Button()->isVisible(), std::string(c.glyph) != "") << c.line;
        if (std::string(c.glyph) != "") {
            EXPECT_EQ(editor_->Button()->GlyphName(), c.glyph) << c.line;
        }
    }
    // A field-bound property without a handler of its own gets the grid's.
    editor_->OnSelectField = [](TmxBaseProp&, Variant& value, bool&) {
        value = Variant("выбрано");
        return true;
    };
    QTest::mouseClick(editor_->Button(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Edit()->text(), "выбрано");
}

TEST_F(PropEditor, TheShortcutClicksTheButton) {
    Show("Флаг; F; pkBoolean; true");
    EXPECT_EQ(editor_->EditAction()->shortcut(), QKeySequence(Qt::Key_F4));
    // trigger() runs the action directly, so the test does not depend on the window being active,
    // as a real key press would.
    editor_->EditAction()->trigger();
    EXPECT_TRUE(editor_->PopupOpen);
    editor_->EditAction()->trigger();  // with the list open the button only closes it
    EXPECT_FALSE(editor_->PopupOpen);
    EXPECT_EQ(Edit()->text(), "true");
}

TEST_F(PropEditor, TheDateButtonOpensTheCalendarAndItsChoiceBecomesTheValue) {
    Show("Дата; D; pkDate; 09.08.2019");
    QTest::mouseClick(editor_->Button(), Qt::LeftButton);
    Settle();
    // The cast holds because the only loaded row is a pkDate. The reference stays usable to the
    // end, since the list is not reloaded.
    auto& date = static_cast<TmxDateProp&>(*editor_->Current);
    ASSERT_EQ(date.Picker, editor_->Picker());
    QCalendarWidget* calendar = editor_->Picker()->calendarWidget();
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2019, 8, 9));
    calendar->setSelectedDate(QDate(2019, 8, 20));
    // Changing the selected date from code does not emit clicked, so the signal is sent by hand to
    // stand for the user's click.
    emit calendar->clicked(QDate(2019, 8, 20));
    Settle();
    EXPECT_EQ(date.GetAsString(), "20.08.2019");
    EXPECT_EQ(Edit()->text(), "20.08.2019");
    // Picker is set only while the calendar works for this property; the choice must detach it
    // again.
    EXPECT_EQ(date.Picker, nullptr);
}

}  // namespace
