// The export window driven through its controls, offscreen: the settings it writes, the export
// kind a Paradox choice becomes, the timer that Apply starts, and the caption with the next time.
#include "export/tables/TExpTablesForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "foundation/ConfigPaths.h"
#include "foundation/SDSIniFiles.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class ExpTablesFormTest : public ::testing::Test {
protected:
    bool app = uitest::WidgetApp();
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
};

TEST_F(ExpTablesFormTest, FreshWindowWritesDefaultsAndApplyStartsTheTimer) {
    TExpTablesForm form;
    EXPECT_EQ(ExpTablesForm(), &form);
    const std::string ini = GetConfigDir("FORMS") + "Export.ini";
    ASSERT_TRUE(std::filesystem::exists(ini));
    EXPECT_EQ(TSDS_MemIniFile(ini).ReadString("EXPORT", "exptables", ""), "01000011000001111011000110");
    EXPECT_FALSE(form.tmExport->isActive());  // auto-export off by default

    form.FillControls();
    form.findChild<QCheckBox*>("cbAutoExport")->setChecked(true);
    form.findChild<QRadioButton*>("RB_CDS")->setChecked(true);
    form.findChild<QPushButton*>("btApply")->click();
    EXPECT_TRUE(form.tmExport->isActive());
    EXPECT_FALSE(form.SettingsChanged);
    EXPECT_TRUE(form.windowTitle().startsWith(" Экспорт таблиц   (Время следующего экспорта : "));
    TSDS_MemIniFile saved(ini);
    EXPECT_EQ(saved.ReadInteger("EXPORT", "exptabletype", -1), 3);
    EXPECT_TRUE(saved.ReadBool("EXPORT", "autoexport", false));
}

TEST_F(ExpTablesFormTest, AutostartAppliesSavedSettingsWithoutShowing) {
    testsupport::WriteBytes(GetConfigDir("FORMS") + "Export.ini",
                            "[EXPORT]\r\nexptables=1\r\nautoexport=1\r\nautostart=1\r\nexptabletype=1\r\n");
    CreateExpTablesForm();
    TExpTablesForm* form = ExpTablesForm();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->tmExport->isActive());
    EXPECT_EQ(form->Settings.exptabletype, 0);   // Paradox is carried out as dBase
    EXPECT_TRUE(form->TExpTablesNames.empty());  // tables not initialised: nothing to export
    form->close();
    EXPECT_EQ(ExpTablesForm(), form);  // closing only hides
    FreeExpTablesForm();
    EXPECT_EQ(ExpTablesForm(), nullptr);
}

TEST_F(ExpTablesFormTest, PeriodNeverBecomesZero) {
    TExpTablesForm form;
    form.FillControls();
    form.findChild<QCheckBox*>("cbAutoExport")->setChecked(true);
    auto* hours = form.findChild<QSpinBox*>("edExpPeriodHours");
    auto* minutes = form.findChild<QSpinBox*>("edExpPeriodMinutes");
    hours->setValue(0);
    minutes->setValue(0);
    EXPECT_EQ(minutes->value(), 1);
}

// The start and stop fields refuse a start not before the stop and a stop not after the start:
// the field changed shows its last valid value again; typed values count once Enter takes them.
TEST_F(ExpTablesFormTest, StartAndStopRefuseAStartNotBeforeTheStop) {
    TExpTablesForm form;
    form.FillControls();  // 9:00 to 18:00
    form.findChild<QCheckBox*>("cbAutoExport")->setChecked(true);
    const struct Step {
        const char* field;
        int value, shown;
    } steps[] = {
        {"edExpStartHours", 18, 9},   {"edExpStartHours", 19, 9},    {"edExpStartHours", 17, 17},
        {"edExpStopHours", 17, 18},   {"edExpStartMinutes", 30, 30}, {"edExpStopHours", 17, 18},
        {"edExpStopMinutes", 15, 15}, {"edExpStartHours", 18, 17},   {"edExpStartMinutes", 10, 10},
        {"edExpStartHours", 18, 18},  {"edExpStopMinutes", 10, 15},  {"edExpStopMinutes", 11, 11},
    };
    for (const Step& step : steps) {
        auto* box = form.findChild<QSpinBox*>(step.field);
        ASSERT_NE(box, nullptr) << step.field;
        box->setValue(step.value);
        EXPECT_EQ(box->value(), step.shown) << step.field << " " << step.value;
    }
    // Now 18:10 to 18:11. Typing 2 and 1 into the start hours is one value, 21, refused at Enter.
    auto* startHours = form.findChild<QSpinBox*>("edExpStartHours");
    startHours->selectAll();
    QTest::keyClicks(startHours, "21");
    QTest::keyClick(startHours, Qt::Key_Return);
    EXPECT_EQ(startHours->value(), 18);
    startHours->selectAll();
    QTest::keyClicks(startHours, "12");
    QTest::keyClick(startHours, Qt::Key_Return);
    EXPECT_EQ(startHours->value(), 12);
    form.ApplySettings();
    EXPECT_EQ(form.Settings.expstarthours, 12);
    EXPECT_EQ(form.Settings.expstophours, 18);
}

}  // namespace
