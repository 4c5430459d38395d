/*
 * Builds cool bars band by band and checks their height, row layout, band lookup, reordering, row
 * breaks and the ini section that stores the bands. Tests add bands through Add on a bar that sits
 * in a message-recording form, call the function under test, and read the result back through
 * Order, Breaks, LayoutMessages or the controls' geometry. Table-driven tests call SetUp again
 * inside their loop, so a case starts with an empty bar and no settings left from the one before.
 */
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"

#include "foundation/SDSIniFiles.h"
#include "platform/AppMessages.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/controls/ControlTestObjects.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class CoolBar : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        // A skip in the base SetUp only returns from the base, so it has to be asked for here
        // before widgets are made.
        if (IsSkipped()) return;
        // On a repeated SetUp this assignment destroys the previous form and its child bar; bar_
        // dangles until it is set again two lines below, and band controls fetched earlier must
        // not be used afterwards.
        form_ = std::make_unique<TTestMessageForm>("CoolBarForm");
        form_->resize(400, 200);
        bar_ = new TCoolBar(form_.get());
        bar_->resize(400, 100);
    }

    // A band whose control has that name and preferred height.
    int Add(const std::string& name, int height, bool startsRow = false) {
        auto* control = new QWidget;
        control->setObjectName(QString::fromStdString(name));
        // A bare QWidget has no size hint, so the minimum height is what the bar has to go by when
        // it sizes the row.
        control->setMinimumHeight(height);
        // The 60 is the band width that the geometry test and the saved cbwidths count on. The
        // control has no parent here and is handed over to the bar.
        return bar_->AddBand(control, startsRow, 60);
    }

    // Control names in band order; a band without a control gives an empty string, so positions
    // still match band indexes.
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (int i = 0; i < bar_->BandCount(); ++i)
            names.push_back(bar_->Band(i).Control ? bar_->Band(i).Control->objectName().toStdString() : "");
        return names;
    }

    // One character for each band in order, '1' where the band starts a row, the same form as the
    // cbbreaks value in the file.
    std::string Breaks() const {
        std::string breaks;
        for (int i = 0; i < bar_->BandCount(); ++i) breaks += bar_->Band(i).Break ? '1' : '0';
        return breaks;
    }

    // Posted messages reach the form's record only when ProcessMessages runs, so call that before
    // counting.
    int LayoutMessages() const {
        return static_cast<int>(std::count_if(form_->got.begin(), form_->got.end(),
                                              [](const auto& m) { return m.first == WM_APP_COOLBAR_LAYOUT; }));
    }

    std::unique_ptr<TTestMessageForm> form_;
    // Not owned here: the form deletes the bar as its child.
    TCoolBar* bar_ = nullptr;
};

struct BandSpec {
    int height;
    // Asks for a break before the band, so that it opens a new row.
    bool startsRow;
    // The control and the band are hidden separately, since either one must take the band out of
    // the height.
    bool controlShown;
    bool bandShown;
};

struct HeightCase {
    const char* what;
    std::vector<BandSpec> bands;
    int border;
    int expected;
};

// The expected height is the sum of the row heights, plus 2 pixels above, between and below the
// rows, plus the border twice. Two rows of 20 and 30 with border 3 give 50 + 3 * 2 + 2 * 3 = 62. A
// row counts by its highest shown control and drops out when nothing in it is shown; with no row
// left the height is 0, border included.
TEST_F(CoolBar, HeightCountsTheShownRows) {
    const HeightCase cases[] = {
        {"no bands", {}, 2, 0},
        {"one band", {{20, false, true, true}}, 0, 24},
        {"one row of two", {{20, false, true, true}, {30, false, true, true}}, 0, 34},
        {"two rows", {{20, false, true, true}, {30, true, true, true}}, 0, 56},
        {"two rows and a border", {{20, false, true, true}, {30, true, true, true}}, 3, 62},
        {"three rows", {{20, false, true, true}, {30, true, true, true}, {10, true, true, true}}, 1, 70},
        {"every control hidden", {{20, false, false, true}, {30, true, false, true}}, 4, 0},
        {"the first control hidden", {{20, false, false, true}, {30, true, true, true}}, 0, 34},
        {"a hidden band's row", {{20, false, true, true}, {30, true, true, false}}, 0, 24},
    };
    for (const HeightCase& c : cases) {
        SetUp();
        bar_->SetBorderWidth(c.border);
        for (const BandSpec& b : c.bands) {
            const int index = Add("b", b.height, b.startsRow);
            if (!b.controlShown) bar_->Band(index).Control->hide();
            if (!b.bandShown) bar_->SetBandVisible(index, false);
        }
        EXPECT_EQ(CoolBarHeight(bar_), c.expected) << c.what;
        // The size hint is compared only where there is a row to show; for an empty bar just the
        // computed height of 0 is fixed.
        if (c.expected > 0) {
            EXPECT_EQ(bar_->sizeHint().height(), c.expected) << c.what;
        }
    }
    EXPECT_EQ(CoolBarHeight(nullptr), 0);
}

// The first control starts at border 1 + gap 2 = 3. With a 60 wide, b starts at 3 + 60 + 2 = 65
// and, as the last band of its row, stretches to 3 pixels before the right edge at 400.
TEST_F(CoolBar, RowsFollowTheBreaksAndTheLastBandReachesTheEdge) {
    bar_->SetBorderWidth(1);
    Add("a", 20);
    Add("b", 24);
    Add("c", 18, true);
    const QWidget* a = bar_->Band(0).Control;
    const QWidget* b = bar_->Band(1).Control;
    const QWidget* c = bar_->Band(2).Control;
    EXPECT_EQ(a->geometry(), QRect(3, 3, 60, 24));  // a row is as high as its highest control
    EXPECT_EQ(b->geometry(), QRect(65, 3, 400 - 3 - 65, 24));
    EXPECT_EQ(c->geometry(), QRect(3, 3 + 24 + 2, 400 - 6, 18));
    bar_->MoveBand(2, 0);  // c first, its break now opens the first row
    EXPECT_EQ(c->y(), 3);
    EXPECT_EQ(a->y(), 3);
    // The break moved along with c, while a has none of its own, so a now follows c in the first
    // row after c's 60 pixels.
    EXPECT_EQ(a->x(), 3 + 60 + 2);
}

TEST_F(CoolBar, ChangesPostOneLayoutMessageToTheWindow) {
    Add("a", 20);
    // Delivers and drops what the first Add posted, so that only the changes below are counted.
    ProcessMessages();
    form_->got.clear();
    bar_->SetBandBreak(0, true);
    Add("b", 20, true);
    bar_->resize(300, 60);
    // Three changes were made with no message processing in between, so they must share a single
    // pending message.
    ProcessMessages();
    EXPECT_EQ(LayoutMessages(), 1);
}

TEST_F(CoolBar, SetHeightFlipsTheConstraintOnlyForANewHeight) {
    Add("a", 20);
    int cached = 24;
    // The limit of 50 serves as a marker: it survives a call that returns early and is gone after
    // one that really sets a height.
    bar_->setMaximumHeight(50);
    SetCoolBarHeight(bar_, cached, 24);
    EXPECT_EQ(bar_->maximumHeight(), 50);  // the cached height does nothing
    bar_->resize(400, 80);
    SetCoolBarHeight(bar_, cached, 30);
    EXPECT_EQ(cached, 30);
    EXPECT_EQ(bar_->height(), 30);
    EXPECT_EQ(bar_->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_TRUE(form_->updatesEnabled());
    // A window whose updates were off already keeps them off.
    form_->setUpdatesEnabled(false);
    SetCoolBarHeight(bar_, cached, 24);
    EXPECT_FALSE(form_->updatesEnabled());
    // With no bar the cached height must stay too, so it remains 24 and does not become 1.
    SetCoolBarHeight(nullptr, cached, 1);
    EXPECT_EQ(cached, 24);
}

TEST_F(CoolBar, FindBandIgnoresCaseCyrillicToo) {
    Add("Инструменты", 20);
    Add("ПанельЗаявок", 20);
    // A band without a control must neither break the search nor match the empty name, which gives
    // -1 below.
    bar_->AddBand(nullptr);
    const std::pair<std::string, int> cases[] = {{"инструменты", 0}, {"ИНСТРУМЕНТЫ", 0}, {"панельзаявок", 1},
                                                 {"Панель", -1},     {"", -1},           {"нет", -1}};
    // The whole name has to match: "Панель" is only the start of the second band's name and finds
    // nothing.
    for (const auto& [name, expected] : cases) EXPECT_EQ(FindCoolBand(bar_, name), expected) << name;
    EXPECT_EQ(FindCoolBand(nullptr, "Инструменты"), -1);
}

struct OrderCase {
    TStrArray names;
    std::vector<std::string> expected;
};

// Known names take the front places in the order listed, and the remaining bands keep their
// relative order behind them. In the first case "C" puts c at 0, the unknown and the empty name
// use up no place, "a" goes to 1, and b and d follow. A repeated name counts once.
TEST_F(CoolBar, OrderMovesTheNamedBandsToTheFront) {
    const OrderCase cases[] = {
        {{"C", "нет", "", "a"}, {"c", "a", "b", "d"}},
        {{"d", "d", "b"}, {"d", "b", "a", "c"}},
        {{}, {"a", "b", "c", "d"}},
        {{"x", "y"}, {"a", "b", "c", "d"}},
        {{"b", "c", "d", "a", ""}, {"b", "c", "d", "a"}},
    };
    for (const OrderCase& c : cases) {
        SetUp();
        for (const char* name : {"a", "b", "c", "d"}) Add(name, 20);
        ApplyCoolBandOrder(bar_, c.names);
        EXPECT_EQ(Order(), c.expected) << ::testing::PrintToString(c.names);
    }
    ApplyCoolBandOrder(nullptr, {"a"});
}

// The bands start as 0101 and character n applies to band n. "00" clears the first two and leaves
// the rest, giving 0001; of "0010111" only the first four characters are used.
TEST_F(CoolBar, BreaksApplyUpToTheShorterOfTextAndBands) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "0101"}, {"1", "1101"}, {"00", "0001"}, {"0010111", "0010"}, {"x1y0", "0100"}};
    for (const auto& [text, expected] : cases) {
        SetUp();
        Add("a", 20);
        Add("b", 20, true);
        Add("c", 20);
        Add("d", 20, true);
        ApplyCoolBandBreaks(bar_, text);
        EXPECT_EQ(Breaks(), expected) << text;
    }
}

TEST_F(CoolBar, BandsSurviveASaveAndLoad) {
    testsupport::TempDir dir;
    const std::string file = dir.file("WebNews.ini");
    Add("Котировки", 20);
    Add("Новости", 20, true);
    Add("Заявки", 20);
    // A band without a control is saved as an empty name of width 0, which keeps the three saved
    // values in step with each other.
    bar_->AddBand(nullptr);
    {
        TSDS_MemIniFile ini(file);
        ini.WriteString("COOLBAR", "old", "1");
        ini.WriteString("OTHER", "kept", "1");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // The flag true empties the section before writing, so "old" disappears while the other
    // section is left alone.
    ASSERT_TRUE(SaveCoolBarBands(bar_, file, true));
    {
        TSDS_MemIniFile ini(file);
        EXPECT_EQ(ini.ReadString("COOLBAR", "cbcontrols", "?"), "Котировки,Новости,Заявки,,");
        EXPECT_EQ(ini.ReadString("COOLBAR", "cbwidths", "?"), "60,60,60,0,");
        EXPECT_EQ(ini.ReadString("COOLBAR", "cbbreaks", "?"), "0100");
        EXPECT_FALSE(ini.ValueExists("COOLBAR", "old"));
        EXPECT_EQ(ini.ReadString("OTHER", "kept", ""), "1");
    }

    // A new bar with the bands in another order, a break elsewhere and one band that the file does
    // not know.
    SetUp();
    Add("Заявки", 20, true);
    Add("Прочее", 20);
    Add("Новости", 20);
    Add("Котировки", 20);
    LoadCoolBarBands(bar_, file);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Котировки", "Новости", "Заявки", "Прочее"}));
    // Breaks belong to positions after the reordering. Applied before it, 0100 would mark
    // "Прочее", which then moves to the end and would give 0001.
    EXPECT_EQ(Breaks(), "0100");

    // A missing file leaves the bar as it is; without clearing, the section's other keys stay.
    LoadCoolBarBands(bar_, dir.file("нет.ini"));
    EXPECT_EQ(Breaks(), "0100");
    {
        TSDS_MemIniFile ini(file);
        ini.WriteString("COOLBAR", "old", "1");
        ASSERT_TRUE(ini.UpdateFile());
    }
    ASSERT_TRUE(SaveCoolBarBands(bar_, file, false));
    EXPECT_TRUE(TSDS_MemIniFile(file).ValueExists("COOLBAR", "old"));
    EXPECT_FALSE(SaveCoolBarBands(nullptr, file, true));
}

TEST_F(CoolBar, LoadKeepsEveryBandWhateverTheFileHolds) {
    testsupport::TempDir dir;
    const std::string file = dir.file("bad.ini");
    const std::string contents[] = {"", "[COOLBAR]\ncbcontrols=\ncbbreaks=\n",
                                    "[COOLBAR]\ncbcontrols=,,,b,b,b,a,,\ncbbreaks=1111111111111\n",
                                    "[COOLBAR\ncbcontrols=b\n\x01\xff=\n", "[coolbar]\nCBCONTROLS=b,a\nCbBreaks=01\n"};
    for (const std::string& text : contents) {
        SetUp();
        Add("a", 20);
        Add("b", 20);
        testsupport::WriteBytes(file, text);
        LoadCoolBarBands(bar_, file);
        std::vector<std::string> order = Order();
        // Damaged content may leave either order; what counts is that no band is lost or doubled,
        // so the names are compared sorted.
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (std::vector<std::string>{"a", "b"})) << text;
    }
    // The bar still holds the result of the last case, where section and keys are written in
    // another case.
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a"}));  // names and keys ignore case
    EXPECT_EQ(Breaks(), "01");
}

}  // namespace
