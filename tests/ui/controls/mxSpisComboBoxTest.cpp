/*
 * Drives a combo box whose entries are codes and names loaded from a reference table, first on its
 * own and then tied to a field of a second data set. The table comes from the base fixture; the
 * plain tests configure a local box through its setters and compare its texts and codes in order.
 * The linked tests place the box in a real window beside a line edit, because a pick reaches the
 * field when the focus leaves the box. They therefore need an active window and somewhere for the
 * focus to go.
 */
#include "ui/controls/mxSpisComboBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "platform/dataset/DataSource.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/UiTestSupport.h"

namespace {

const Variant N = Variant::Null();

// A reference table of several lists side by side, as the server sends it.
std::unique_ptr<TClientDataSet> SpisTable() {
    // The rows below are written by position, so every row must give spis, group, kod and name in
    // this order.
    auto ds =
        NewDataSet({{"spis", ftString, 4}, {"group", ftString, 4}, {"kod", ftString, 10}, {"name", ftString, 40}});
    const std::vector<std::vector<Variant>> rows = {
        {"CSTP", N, "1", "самовывоз"},
        {"CSTP", N, " 2 ", " Доставка "},
        {"cstp", N, "3", "Авиа"},
        {"CSTP", N, N, "без кода"},
        {"CSTP", N, "4", N},
        {"CSTO", N, "9", "Оплата"},
        {"REGZ", "A1", "MSK", "Москва"},
        {"REGZ", "B1", "SPB", "Санкт-Петербург"},
        {"REGZ", "a2", "EKB", "екатеринбург"},
        {N, N, "X", "без списка"},
    };
    for (const auto& r : rows) {
        ds->Append();
        // The bound 4 is the number of columns; a row with fewer values would be read past its
        // end.
        for (int i = 0; i < 4; ++i) ds->Fields(i).SetValue(r[static_cast<std::size_t>(i)]);
        ds->Post();
    }
    return ds;
}

std::vector<std::string> Texts(const TmxSpisComboBox& box) {
    std::vector<std::string> out;
    for (int i = 0; i < box.count(); ++i) out.push_back(box.itemText(i).toStdString());
    return out;
}

// Values() follows the order of the entries, so the result lines up with Texts() index by index.
std::vector<std::string> Codes(const TmxSpisComboBox& box) {
    std::vector<std::string> out;
    for (const QString& v : box.Values()) out.push_back(v.toStdString());
    return out;
}

class SpisComboBox : public uitest::WidgetTest {
protected:
    // Kept in the base fixture, so it is destroyed after the members of a derived fixture, whose
    // box still points to it.
    std::unique_ptr<TClientDataSet> spis = SpisTable();
};

TEST_F(SpisComboBox, ReloadTakesOneListTrimmedSortedAndFiltered) {
    using Setup = std::function<void(TmxSpisComboBox&)>;
    // The setup runs on a box that already has its table. The texts and codes are the expected
    // entries in display order, so a case checks the sorting as well as the choice of rows.
    const struct Case {
        const char* name;
        Setup setup;
        std::vector<std::string> texts, codes;
        bool enabled;
    } cases[] = {
        {"list name without regard to case; nulls left out",
         [](TmxSpisComboBox& b) { b.SetSpis("CSTP"); },
         {"Авиа", "Доставка", "самовывоз"},
         {"3", "2", "1"},
         true},
        {"untrimmed codes",
         [](TmxSpisComboBox& b) {
             // This covers the codes alone: " 2 " keeps its blanks, while the name " Доставка " is
             // still trimmed.
             b.SetDisableTrim(true);
             b.SetSpis("CSTP");
         },
         {"Авиа", "Доставка", "самовывоз"},
         {"3", " 2 ", "1"},
         true},
        {"group mask without regard to case",
         [](TmxSpisComboBox& b) {
             b.SetSpis("REGZ");
             // A1 and a2 match the mask and B1 does not, which leaves MSK and EKB. The sort
             // ignores case too, or the small letter would put "екатеринбург" after "Москва".
             b.SetSpisGroup("A*");
         },
         {"екатеринбург", "Москва"},
         {"EKB", "MSK"},
         true},
        {"bypassed codes",
         [](TmxSpisComboBox& b) {
             // Bypassing is on by default, so the list of codes is enough to drop "1"; the next
             // case has to switch it off to get the entry back.
             b.SetBypassValues({"1"});
             b.SetSpis("CSTP");
         },
         {"Авиа", "Доставка"},
         {"3", "2"},
         true},
        {"bypass off",
         [](TmxSpisComboBox& b) {
             b.SetBypassValues({"1"});
             b.SetBypass(false);
             b.SetSpis("CSTP");
         },
         {"Авиа", "Доставка", "самовывоз"},
         {"3", "2", "1"},
         true},
        {"sorted by code",
         [](TmxSpisComboBox& b) {
             b.SetSpis("CSTP");
             // Called after the list was chosen, so the entries already there must be put in the
             // new order.
             b.SetSortByValue(true);
         },
         {"самовывоз", "Доставка", "Авиа"},
         {"1", "2", "3"},
         true},
        {"one entry disables",
         [](TmxSpisComboBox& b) {
             // CSTO has a single row, so there is nothing to choose from and the box is disabled.
             b.SetAutoEnabled(true);
             b.SetSpis("CSTO");
         },
         {"Оплата"},
         {"9"},
         false},
        {"refused codes",
         [](TmxSpisComboBox& b) {
             // An entry must pass both callbacks: "2" fails the first and "3" the second, so "1"
             // is left. The stored code " 2 " arrives here trimmed, otherwise the comparison would
             // not catch it.
             b.OnFilterSpisCode = [](const std::string& code, bool& accept) { accept = code != "2"; };
             b.OnAcceptSpisValue = [](const std::string& code, bool& accept) { accept = code != "3"; };
             b.SetSpis("CSTP");
         },
         {"самовывоз"},
         {"1"},
         true},
        {"spaces",
         [](TmxSpisComboBox& b) {
             b.SetSpis("CSTO");
             b.SetLeadingSpace(true);
         },
         {" Оплата"},
         {"9"},
         true},
        {"a blank set later drops the other one",
         [](TmxSpisComboBox& b) {
             b.SetSpis("CSTO");
             b.SetLeadingSpace(true);
             // The setter works from the bare name and adds its own blank alone: " Оплата" becomes
             // "Оплата ", not " Оплата ".
             b.SetTrailingSpace(true);
         },
         {"Оплата "},
         {"9"},
         true},
        {"a blank taken away drops the other one",
         [](TmxSpisComboBox& b) {
             b.SetSpis("CSTO");
             b.SetTrailingSpace(true);
             b.SetLeadingSpace(true);
             b.SetLeadingSpace(false);
         },
         {"Оплата"},
         {"9"},
         true},
        {"a reload gives both blanks",
         [](TmxSpisComboBox& b) {
             b.SetSpis("CSTO");
             b.SetLeadingSpace(true);
             b.SetTrailingSpace(true);
             // Both settings outlive the single calls, and a reload applies them together.
             b.Reload(false);
         },
         {" Оплата "},
         {"9"},
         true},
        {"custom values are never loaded",
         [](TmxSpisComboBox& b) {
             b.SetCustomValues(true);
             b.SetSpis("CSTP");
         },
         {},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmxSpisComboBox box;
        box.SetSpis("");
        // The table goes in before the setup because the cases do not ask for a load themselves;
        // the setters have to bring it about.
        box.SetSpisDataSet(spis.get());
        c.setup(box);
        EXPECT_EQ(Texts(box), c.texts);
        EXPECT_EQ(Codes(box), c.codes);
        EXPECT_EQ(box.isEnabled(), c.enabled);
        // Loading selects nothing, not even when there is just one entry.
        EXPECT_EQ(box.currentIndex(), -1);
    }
    // With no list chosen, ten rows lose three: the one without a list, the one without a code and
    // the one without a name.
    TmxSpisComboBox all;
    all.SetSpisDataSet(spis.get());
    EXPECT_EQ(all.count(), 7) << "every list, but not the row without one";
}

TEST_F(SpisComboBox, ValuesAreCodesAndAnUnknownCodeStaysTheValue) {
    TmxSpisComboBox box;
    box.SetSpisDataSet(spis.get());
    box.SetSpis("CSTP");
    box.SetValue("2");
    EXPECT_EQ(box.currentText().toStdString(), "Доставка");
    // No entry has this code, so nothing is selected, yet the box still reports the code it was
    // given.
    box.SetValue("77");
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.Value(), "77");
    box.SetValueByText("АВИА");
    EXPECT_EQ(box.Value(), "3");
    // Index 5 is past the last of the three entries and gives an empty code.
    EXPECT_EQ(box.GetValueByIndex(5), "");
    box.SetSortByValue(true);  // the value is selected again in the new order
    EXPECT_EQ(box.currentText().toStdString(), "Авиа");
    // "Авиа" was first by name and is last by code "3", so the index moves from 0 to 2 while the
    // value stays.
    EXPECT_EQ(box.currentIndex(), 2);
}

// Ties the box to the field "uslov" of a small orders table with the codes "1" and "3", and
// catches message dialogs and log lines for the tests to inspect.
class SpisComboBoxLink : public SpisComboBox {
protected:
    void SetUp() override {
        SpisComboBox::SetUp();
        SetMessageDialogs(&dialogs);
        orders = NewDataSet({{"uslov", ftString, 10}});
        AddRow(*orders, {"1"});
        AddRow(*orders, {"3"});
        // The cursor has to stand on the record with "1", as the tests expect the box to start at
        // "самовывоз".
        orders->First();
        source.SetDataSet(orders.get());
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        box = new TmxSpisComboBox(window.get());
        box->setObjectName(QStringLiteral("cbUslov"));
        other = new QLineEdit(window.get());
        column->addWidget(box);
        column->addWidget(other);
        box->SetSpisDataSet(spis.get());
        box->SetSpis("CSTP");
        box->SetDataSource(&source);
        box->SetDataField("uslov");
        window->show();
        // Qt gives the keyboard focus to a widget only in the active window, and the tests rely on
        // the focus moving.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The dialogs object is a member of this fixture, so the global pointer to it must be cleared
    // before it is destroyed.
    void TearDown() override { SetMessageDialogs(nullptr); }

    LogLines log;
    TScriptedMessageDialogs dialogs;
    std::unique_ptr<TClientDataSet> orders;
    TDataSource source;
    // Declared after the data set and the source, hence destroyed before them. It owns the box and
    // the line edit, so the two raw pointers below must not be deleted.
    std::unique_ptr<QWidget> window;
    TmxSpisComboBox* box = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(SpisComboBoxLink, TheBoxFollowsTheRecordAndWritesThePickOnLeaving) {
    EXPECT_EQ(box->currentText().toStdString(), "самовывоз");
    orders->Next();
    EXPECT_EQ(box->currentText().toStdString(), "Авиа");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);  // Авиа -> Доставка
    EXPECT_EQ(box->Value(), "2");
    // The pick alone opens the record for editing; the field is checked after the focus has moved
    // on.
    EXPECT_EQ(orders->State(), dsEdit);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(orders->FieldByName("uslov").AsString(), "2");
    orders->Post();
    orders->First();
    EXPECT_EQ(box->Value(), "1");
}

TEST_F(SpisComboBoxLink, ARefusedValueKeepsTheFocusAndIsToldNotThrown) {
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Up);  // самовывоз -> Доставка
    // Locked after the key press, so the edit has already begun and the refusal comes when the
    // value is written on leaving.
    orders->FieldByName("uslov").SetReadOnly(true);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(box->hasFocus());
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_EQ(dialogs.Asked()[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(log.Containing("mxSpisComboBox.TmxSpisComboBox.CMExit"), 1);
    orders->FieldByName("uslov").SetReadOnly(false);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(other->hasFocus());
    // The refused pick was not lost: once the field is writable, leaving again writes the same
    // "2".
    EXPECT_EQ(orders->FieldByName("uslov").AsString(), "2");
}

TEST_F(SpisComboBoxLink, ADataSetThatGoesFirstLeavesTheBoxWithoutOne) {
    // The source and the box still exist here, so both must let go of the data set as it is
    // destroyed. Key presses and leaving the box must then work with no record to write to.
    orders.reset();
    EXPECT_EQ(box->DataLink().DataSet(), nullptr);
    EXPECT_EQ(box->Value(), "");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(other->hasFocus());
}

}  // namespace
